// The libpq wrapper, its pool and the migrations, against a real PostgreSQL of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "postgres_server.h"
#include "service/postgres/pg_connection.h"
#include "service/postgres/pg_migrations.h"
#include "service/postgres/pg_pool.h"

using namespace vimbrel::service;
using vimbrel::test::PostgresServer;

TEST(PostgresConnection, ParametersKeepEveryByteAndNull) {
    VIMBREL_REQUIRE_POSTGRES();
    pg::Connection db(PostgresServer::shared().create_database());
    db.exec("CREATE TABLE t (id serial, s text, n bigint)");
    const std::string hostile = "'; DROP TABLE t; -- \\ \"x\" \xc3\xa9";
    db.exec("INSERT INTO t (s, n) VALUES ($1, $2), ($3, $4)",
            {hostile, std::int64_t{1} << 40, std::nullopt, -7});
    pg::Result r = db.exec("SELECT s, n FROM t ORDER BY id");
    ASSERT_EQ(r.rows(), 2);
    EXPECT_EQ(r.text(0, 0), hostile);
    EXPECT_EQ(r.int64(0, 1), std::int64_t{1} << 40);
    EXPECT_TRUE(r.is_null(1, 0));
    EXPECT_EQ(r.optional_text(1, 0), std::nullopt);
    EXPECT_EQ(r.int64(1, 1), -7);
    EXPECT_EQ(db.exec("UPDATE t SET n = 0").affected(), 2);
}

TEST(PostgresConnection, RefusalsCarryTheirCodeAndTransactionsRollBack) {
    VIMBREL_REQUIRE_POSTGRES();
    pg::Connection db(PostgresServer::shared().create_database());
    db.exec("CREATE TABLE t (k text PRIMARY KEY)");
    db.exec("INSERT INTO t VALUES ('a')");
    try {
        db.transaction([&] {
            db.exec("INSERT INTO t VALUES ('b')");
            db.exec("INSERT INTO t VALUES ('a')");
        });
        FAIL() << "a duplicate key was accepted";
    } catch (const pg::Unavailable&) {
        FAIL() << "a refusal was taken for an outage";
    } catch (const pg::Error& e) {
        EXPECT_EQ(e.sqlstate, "23505");
    }
    EXPECT_TRUE(db.reusable());
    EXPECT_EQ(db.exec("SELECT count(*) FROM t").int64(0, 0), 1);
    EXPECT_THROW(db.exec("SELECT * FROM no_such_table"), pg::Error);
    EXPECT_TRUE(db.reusable());
}

TEST(PostgresConnection, NoServerIsUnavailable) {
    VIMBREL_REQUIRE_POSTGRES();
    EXPECT_THROW(pg::Connection("postgresql:///x?host=/nonexistent-folder"), pg::Unavailable);
}

// A stopped server is an outage on the open connection and on new ones; once it is back the pool
// serves again without being made anew.
TEST(PostgresPool, RecoversAfterTheServerRestarts) {
    VIMBREL_REQUIRE_POSTGRES();
    PostgresServer server;
    pg::Pool pool(server.create_database(), 4, std::chrono::seconds(2));
    pool.with([](pg::Connection& db) { db.exec("CREATE TABLE t (n int)"); });
    server.stop();
    EXPECT_THROW(pool.with([](pg::Connection& db) { db.exec("INSERT INTO t VALUES (1)"); }),
                 pg::Unavailable);
    EXPECT_THROW(pool.acquire(), pg::Unavailable);
    server.start();
    pool.with([](pg::Connection& db) { db.exec("INSERT INTO t VALUES (1)"); });
    EXPECT_EQ(
        pool.with([](pg::Connection& db) { return db.exec("SELECT count(*) FROM t").int64(0, 0); }),
        1);
}

TEST(PostgresPool, NeverOpensMoreThanItsSize) {
    VIMBREL_REQUIRE_POSTGRES();
    pg::Pool pool(PostgresServer::shared().create_database(), 3, std::chrono::seconds(20));
    std::atomic<int> peak = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i) {
        threads.emplace_back([&] {
            pool.with([&](pg::Connection& db) {
                db.exec("SELECT pg_sleep(0.05)");
                const int n = static_cast<int>(
                    db.exec("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                            "current_database()")
                        .int64(0, 0));
                peak = std::max(peak.load(), n);
            });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_GE(peak.load(), 1);
    EXPECT_LE(peak.load(), 3);
}

namespace {

// A second migration that fails if it ever runs twice (no IF NOT EXISTS, a row counted).
constexpr pg::Migration kTest[] = {
    {1, "first", "CREATE TABLE a (n int); INSERT INTO a VALUES (1);"},
    {2, "second", "CREATE TABLE b (n int); INSERT INTO a VALUES (2);"},
};

}  // namespace

TEST(PostgresMigrations, ApplyOnceAlsoWhenManyProcessesStartTogether) {
    VIMBREL_REQUIRE_POSTGRES();
    const std::string url = PostgresServer::shared().create_database();
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            try {
                pg::Connection db(url);
                if (pg::migrate(db, kTest) != 2) ++failures;
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    pg::Connection db(url);
    EXPECT_EQ(db.exec("SELECT string_agg(n::text, ',' ORDER BY n) FROM a").text(0, 0), "1,2");
    EXPECT_EQ(pg::migrate(db, kTest), 2);
    // Only the first migration known: a later program wrote this database.
    EXPECT_THROW(pg::migrate(db, std::span(kTest, 1)), pg::Error);
}

TEST(PostgresMigrations, AFailingMigrationLeavesTheEarlierOnesAndNothingOfItself) {
    VIMBREL_REQUIRE_POSTGRES();
    pg::Connection db(PostgresServer::shared().create_database());
    constexpr pg::Migration broken[] = {
        {1, "first", "CREATE TABLE a (n int);"},
        {2, "broken", "CREATE TABLE c (n int); INSERT INTO missing VALUES (1);"},
    };
    try {
        pg::migrate(db, broken);
        FAIL() << "a broken migration was applied";
    } catch (const pg::Error& e) {
        EXPECT_NE(std::string(e.what()).find("migration 2 (broken)"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(db.exec("SELECT max(version) FROM schema_migrations").int64(0, 0), 1);
    EXPECT_TRUE(db.exec("SELECT to_regclass('c')").is_null(0, 0));
    EXPECT_EQ(pg::migrate(db, kTest), 2) << "the fixed list applies on the next start";
}

TEST(PostgresMigrations, TheServiceSchemaApplies) {
    VIMBREL_REQUIRE_POSTGRES();
    pg::Connection db(PostgresServer::shared().create_database());
    const int version = pg::migrate(db, pg::service_migrations());
    EXPECT_EQ(version, pg::service_migrations().back().version);
    EXPECT_EQ(pg::migrate(db, pg::service_migrations()), version);
}
