// The service's records on each backend, SQLite and PostgreSQL, through the one SQL interface:
// the same cases, run against both.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "postgres_server.h"
#include "service/records.h"
#include "service/sql.h"
#include "service_rig.h"

using namespace vimbrel::service;
using vimbrel::test::PostgresServer;
using vimbrel::test::TempDir;

namespace {

// Checks folder ownership, upload versions, reports, the render queue and migration, with the
// backend's name as the test parameter. SetUp() makes a new database, opens it and migrates it
// before a test body touches records_. Tests about concurrency call open() inside each thread, so
// the threads share only the database and its locking, not a handle. They gather what they got in
// atomics or under a mutex, and it is judged after all threads are joined.
class RecordsTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "postgresql") VIMBREL_REQUIRE_POSTGRES();
        url_ = fresh_url();
        db_ = open();
        records_ = std::make_unique<Records>(*db_);
        records_->migrate();
    }
    // A new, empty database of the backend under test.
    std::string fresh_url() {
        if (GetParam() == "postgresql") return PostgresServer::shared().create_database();
        // files_ is raised before use, so SetUp() gets records1.sqlite3 and a later call in the
        // same test records2.sqlite3, and so on.
        return "sqlite:" + dir_.path() + "/records" + std::to_string(++files_) + ".sqlite3";
    }
    // A second, independent handle on the same records, as another process would have.
    std::unique_ptr<SqlDb> open(const std::string& url = {}) {
        // Without an argument this opens the database that SetUp() migrated; the migration test
        // passes the address of another one.
        return open_database(url.empty() ? url_ : url, dir_.path());
    }

    int files_ = 0;

    // Members are destroyed in reverse order: records_ first, then the db_ it was made from, and
    // dir_, which holds the SQLite files, after both.
    TempDir dir_;
    std::string url_;
    std::unique_ptr<SqlDb> db_;
    std::unique_ptr<Records> records_;
};

// An upload whose bytes differ from every other one's.
Upload upload_of(const std::string& user, const std::string& show, const std::string& file) {
    // Atomic because uploads are also made from several threads at once.
    static std::atomic<int> n = 0;
    std::string sha = std::to_string(++n);
    // Left-padded to the 64 characters of a SHA-256 in hex: upload 7 gets 63 zeros and a 7.
    sha.insert(0, 64 - sha.size(), '0');
    return {user, show, file, "text", sha, "Fri Dec 25 2026", "127.0.0.1", 10};
}

}  // namespace

TEST_P(RecordsTest, AUserFolderBelongsToTheFirstKeyEvenWhenManyRace) {
    EXPECT_TRUE(records_->claim_owner("ann__x.org", std::string(64, '1')));
    EXPECT_TRUE(records_->claim_owner("ann__x.org", std::string(64, '1')));
    EXPECT_FALSE(records_->claim_owner("ann__x.org", std::string(64, '2')));
    // One character short of the owner's key: a mere prefix of it does not pass.
    EXPECT_FALSE(records_->claim_owner("ann__x.org", std::string(63, '1')));

    std::atomic<int> winners = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            auto db = open();
            Records r(*db);
            // The keys are 64 times 'a' to 64 times 'h', all different, so a second true would
            // mean that two owners hold one folder.
            if (r.claim_owner("bob__x.org", std::string(64, char('a' + i)))) ++winners;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
}

TEST_P(RecordsTest, EveryChangedUploadMakesTheNextVersionOfItsShow) {
    EXPECT_EQ(records_->show_version("ann__x.org", "trip"), std::nullopt);
    EXPECT_EQ(records_->add_upload(upload_of("ann__x.org", "trip", "trip.sho")), 1);
    EXPECT_EQ(records_->add_upload(upload_of("ann__x.org", "trip", "a.jpg")), 2);
    EXPECT_EQ(records_->add_upload(upload_of("ann__x.org", "walk", "walk.sho")), 1);
    EXPECT_EQ(records_->show_version("ann__x.org", "trip"), 2);
    // The same bytes again make no new version.
    Upload again = upload_of("ann__x.org", "trip", "a.jpg");
    // upload_of() gave this one a new hash, so the first add makes version 3; the second add
    // carries the same hash and gets 3 back.
    EXPECT_EQ(records_->add_upload(again), 3);
    EXPECT_EQ(records_->add_upload(again), 3);

    // From several handles at once: no version lost or given twice.
    std::mutex mutex;
    std::set<std::int64_t> versions;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            auto db = open();
            Records r(*db);
            for (int k = 0; k < 10; ++k) {
                const auto v = r.add_upload(upload_of("cy__x.org", "party", "p.jpg"));
                // Guards the set only. add_upload() runs outside the lock, or the handles would
                // take turns and not race.
                std::lock_guard lock(mutex);
                versions.insert(v);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(versions.size(), 40u);
    // Four threads with ten uploads each: 40 different versions of which the highest is 40 leave
    // no room for a gap or a repeat in 1 to 40.
    EXPECT_EQ(*versions.rbegin(), 40);
    EXPECT_EQ(records_->show_version("cy__x.org", "party"), 40);
}

TEST_P(RecordsTest, ReportsKeepTheirTextAndOrder) {
    // Holds quotes, a backslash, UTF-8 and both ? and $1, which SQL interfaces use as parameter
    // marks, so text pasted into a statement or rewritten on the way would come back changed.
    const std::string odd = "it's \"broken\" ? $1 \\ \xc3\xa9\xe2\x9c\x93; DROP TABLE reports;--";
    // The later report is added first, so the order checked below comes from received_at and not
    // from insertion.
    records_->add_report({2000, "Fri", "Ann", "ann@x.org", odd, "127.0.0.1"});
    records_->add_report({1000, "Thu", "Bob", "bob@x.org", "first", "::1"});
    const auto all = records_->reports();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].bug, "first");
    EXPECT_EQ(all[1].bug, odd);
    EXPECT_EQ(all[1].received_at, 2000);
    EXPECT_EQ(all[1].sender, "127.0.0.1");
}

TEST_P(RecordsTest, ARenderIsQueuedOncePerVersionAndClaimedByOneWorker) {
    const RenderJob a = records_->queue_render("ann__x.org", "trip", 1);
    EXPECT_EQ(records_->queue_render("ann__x.org", "trip", 1).id, a.id);
    EXPECT_EQ(a.state, "queued");
    const RenderJob b = records_->queue_render("ann__x.org", "trip", 2);
    EXPECT_NE(b.id, a.id);

    // The second argument is the length of the lease in milliseconds. Jobs go out oldest first: w1
    // gets version 1 and w2 version 2.
    auto first = records_->claim_render("w1", 60000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, a.id);
    EXPECT_EQ(first->state, "running");
    auto second = records_->claim_render("w2", 60000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, b.id);
    EXPECT_FALSE(records_->claim_render("w3", 60000)) << "a job under a live lease was given out";

    // Unlike claim_render(), this takes the moment the lease ends, hence now_ms() plus the length.
    EXPECT_TRUE(records_->update_render(a.id, "w1", 50, now_ms() + 60000));
    EXPECT_TRUE(records_->finish_render(a.id, "w1", true, ""));
    EXPECT_TRUE(records_->finish_render(b.id, "w2", false, "the render failed"));
    EXPECT_EQ(records_->render_job("ann__x.org", "trip", 1)->state, "done");
    EXPECT_EQ(records_->render_job("ann__x.org", "trip", 2)->message, "the render failed");
    // Version 2 is newer but failed, so the latest finished render is still version 1.
    EXPECT_EQ(records_->latest_done_job("ann__x.org", "trip")->version, 1);
    // A failed job counts as finished too and is not handed out again.
    EXPECT_FALSE(records_->claim_render("w3", 60000));
}

TEST_P(RecordsTest, AJobWhoseLeaseRanOutGoesToAnotherWorkerAndIsNoLongerTheFirstOnes) {
    const RenderJob a = records_->queue_render("ann__x.org", "trip", 1);
    // A lease of 1 ms, which the sleep of 20 ms outlasts, stands for a worker that died.
    ASSERT_TRUE(records_->claim_render("dead", 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto taken = records_->claim_render("alive", 60000);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->id, a.id);
    // The first worker, late, can neither renew nor finish what is no longer its job.
    EXPECT_FALSE(records_->update_render(a.id, "dead", 80, now_ms() + 60000));
    EXPECT_FALSE(records_->finish_render(a.id, "dead", false, "late"));
    // Had the late finish counted, the job would be marked as failed while the second worker is
    // still on it.
    EXPECT_EQ(records_->render_job("ann__x.org", "trip", 1)->state, "running");
    EXPECT_TRUE(records_->finish_render(a.id, "alive", true, ""));
    EXPECT_EQ(records_->render_job("ann__x.org", "trip", 1)->state, "done");
}

// Workers of several processes take every job exactly once.
TEST_P(RecordsTest, ManyWorkersTakeEachJobOnce) {
    for (int i = 0; i < 30; ++i) records_->queue_render("ann__x.org", "s" + std::to_string(i), 1);
    std::mutex mutex;
    // A multiset keeps repeats: a job given out twice would make 31 entries but still 30 different
    // ones.
    std::multiset<std::string> taken;
    std::vector<std::thread> threads;
    for (int w = 0; w < 6; ++w) {
        threads.emplace_back([&, w] {
            auto db = open();
            Records r(*db);
            // No job is finished here, so the ten-minute lease is what keeps a taken job from
            // being offered again. Each worker stops once nothing is left to claim.
            while (auto job = r.claim_render("w" + std::to_string(w), 600000)) {
                std::lock_guard lock(mutex);
                taken.insert(job->id);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(taken.size(), 30u);
    EXPECT_EQ(std::set<std::string>(taken.begin(), taken.end()).size(), 30u);
}

TEST_P(RecordsTest, MigratingAgainOrFromManyProcessesAtOnceChangesNothing) {
    records_->add_report({1, "d", "n", "e", "b", "s"});
    records_->migrate();
    EXPECT_EQ(records_->reports().size(), 1u);

    // Several processes starting at once on a new database (a few times: the first connections
    // to an SQLite file race to set its journal mode).
    std::string url;
    for (int round = 0; round < 5; ++round) {
        url = fresh_url();
        std::vector<std::thread> threads;
        std::atomic<int> failures = 0;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                try {
                    auto db = open(url);
                    Records(*db).migrate();
                } catch (const std::exception& e) {
                    // An exception that leaves a thread's function ends the whole program, so it
                    // is caught here and turned into a test failure.
                    ++failures;
                    ADD_FAILURE() << e.what();
                }
            });
        }
        for (auto& t : threads) t.join();
        ASSERT_EQ(failures.load(), 0);
    }
    auto db = open(url);
    // SetUp() migrated the other database alone; a migration recorded twice by racing handles
    // would make this count higher.
    EXPECT_EQ(as_int(db->query("SELECT count(*) FROM schema_migrations")[0][0]),
              as_int(db_->query("SELECT count(*) FROM schema_migrations")[0][0]));
    Records fresh(*db);
    fresh.add_report({1, "d", "n", "e", "b", "s"});
    EXPECT_EQ(fresh.reports().size(), 1u);
}

// The values are compared in SetUp() and fresh_url(), and the lambda also makes them the ending of
// each test's name.
INSTANTIATE_TEST_SUITE_P(Backends, RecordsTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });
