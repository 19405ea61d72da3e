// The libpq wrapper and its pool, against a real PostgreSQL of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "postgres_server.h"
#include "service/postgres/pg_connection.h"
#include "service/postgres/pg_pool.h"

using namespace vimbrel::service;
using vimbrel::test::PostgresServer;

// Runs SQL through pg::Connection and pg::Pool and checks values, errors and recovery on a live
// server. Tests that store rows make a database of their own, so each can create its table t
// without a clash. Failures come in two kinds: pg::Error carries the SQLSTATE of a statement the
// server refused, and pg::Unavailable means that no server could be reached, which the pool passes
// on to its caller.
TEST(PostgresConnection, ParametersKeepEveryByteAndNull) {
    VIMBREL_REQUIRE_POSTGRES();
    pg::Connection db(PostgresServer::shared().create_database());
    db.exec("CREATE TABLE t (id serial, s text, n bigint)");
    const std::string hostile = "'; DROP TABLE t; -- \\ \"x\" \xc3\xa9";
    // One flat list fills two rows: $1 and $2 the first, $3 and $4 the second. 2^40 does not fit
    // in 32 bits, so a bigint narrowed on the way would show.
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
        // 23505 is PostgreSQL's code for a unique violation.
        EXPECT_EQ(e.sqlstate, "23505");
    }
    EXPECT_TRUE(db.reusable());
    // Only the 'a' from before the transaction is left; a 'b' that outlived the failed transaction
    // would make it 2.
    EXPECT_EQ(db.exec("SELECT count(*) FROM t").int64(0, 0), 1);
    EXPECT_THROW(db.exec("SELECT * FROM no_such_table"), pg::Error);
    EXPECT_TRUE(db.reusable());
}

TEST(PostgresConnection, NoServerIsUnavailable) {
    VIMBREL_REQUIRE_POSTGRES();
    // libpq reads a host that starts with a slash as the folder of a Unix socket.
    EXPECT_THROW(pg::Connection("postgresql:///x?host=/nonexistent-folder"), pg::Unavailable);
}

// A stopped server is an outage on the open connection and on new ones; once it is back the pool
// serves again without being made anew.
TEST(PostgresPool, RecoversAfterTheServerRestarts) {
    VIMBREL_REQUIRE_POSTGRES();
    // A server of its own, because stopping the shared one would take it away from the other
    // tests.
    PostgresServer server;
    pg::Pool pool(server.create_database(), 4, std::chrono::seconds(2));
    pool.with([](pg::Connection& db) { db.exec("CREATE TABLE t (n int)"); });
    server.stop();
    EXPECT_THROW(pool.with([](pg::Connection& db) { db.exec("INSERT INTO t VALUES (1)"); }),
                 pg::Unavailable);
    EXPECT_THROW(pool.acquire(), pg::Unavailable);
    server.start();
    pool.with([](pg::Connection& db) { db.exec("INSERT INTO t VALUES (1)"); });
    // One row: the insert tried during the outage left nothing behind, and the table itself
    // survived the restart.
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
                // Holds the connection long enough for the twelve threads to overlap.
                db.exec("SELECT pg_sleep(0.05)");
                // The server counts the sessions on this database, the asking one included, so the
                // figure is at least 1 and does not rest on the pool's own bookkeeping.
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
