// The schema, as numbered steps applied once each, in order. Add a step; never edit a shipped
// one. Times are milliseconds since 1970 (BIGINT), ids are text made by the service.
#include "service/records.h"

namespace vimbrel::service {
namespace {

struct Migration {
    int version;
    const char* sql;
};

const Migration MIGRATIONS[] = {
    {1,
     "CREATE TABLE owners ("
     " user_dir TEXT PRIMARY KEY,"
     " key_hash TEXT NOT NULL,"
     " created_at BIGINT NOT NULL)"},
    {2,
     "CREATE TABLE uploads ("
     " id TEXT PRIMARY KEY,"
     " user_dir TEXT NOT NULL,"
     " show_name TEXT NOT NULL,"
     " file_name TEXT NOT NULL,"
     " ftype TEXT NOT NULL,"
     " bytes BIGINT NOT NULL,"
     " sha256 TEXT NOT NULL,"
     " today_date TEXT NOT NULL,"
     " sender TEXT NOT NULL,"
     " received_at BIGINT NOT NULL)"},
    {3,
     "CREATE TABLE shows ("
     " user_dir TEXT NOT NULL,"
     " show_name TEXT NOT NULL,"
     " version BIGINT NOT NULL,"
     " updated_at BIGINT NOT NULL,"
     " PRIMARY KEY (user_dir, show_name))"},
    {4,
     "CREATE TABLE reports ("
     " id TEXT PRIMARY KEY,"
     " received_at BIGINT NOT NULL,"
     " today_date TEXT NOT NULL,"
     " name TEXT NOT NULL,"
     " email TEXT NOT NULL,"
     " bug TEXT NOT NULL,"
     " sender TEXT NOT NULL)"},
    {5,
     "CREATE TABLE render_jobs ("
     " id TEXT PRIMARY KEY,"
     " user_dir TEXT NOT NULL,"
     " show_name TEXT NOT NULL,"
     " version BIGINT NOT NULL,"
     " state TEXT NOT NULL,"
     " percent BIGINT NOT NULL,"
     " message TEXT NOT NULL,"
     " worker TEXT NOT NULL,"
     " lease_until BIGINT NOT NULL,"
     " created_at BIGINT NOT NULL,"
     " finished_at BIGINT NOT NULL,"
     " UNIQUE (user_dir, show_name, version))"},
};

}  // namespace

void Records::migrate() {
    // Exclusive: two processes starting at once on one database must not both create a table.
    db_.exclusive([&] {
        db_.query(
            "CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY,"
            " applied_at BIGINT NOT NULL)");
        for (const Migration& m : MIGRATIONS) {
            db_.transaction([&] {
                auto done = db_.query("SELECT version FROM schema_migrations WHERE version = ?",
                                      {std::int64_t(m.version)});
                if (!done.empty()) return;
                db_.query(m.sql);
                db_.query("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)",
                          {std::int64_t(m.version), now_ms()});
            });
        }
    });
}

}  // namespace vimbrel::service
