#include "pg_migrations.h"

#include <string>

namespace vimbrel::service::pg {
namespace {

// The advisory lock's key: any fixed number that no other user of the database takes.
constexpr std::int64_t kMigrationLock = 0x76696d6272656c31;  // "vimbrel1"

// Holds the session's advisory lock until it goes out of scope.
class SchemaLock {
  public:
    explicit SchemaLock(Connection& db) : db_(db) {
        db_.exec("SELECT pg_advisory_lock($1)", {kMigrationLock});
    }
    ~SchemaLock() {
        try {
            if (db_.reusable()) db_.exec("SELECT pg_advisory_unlock($1)", {kMigrationLock});
        } catch (...) {
            // A broken connection has dropped the lock with the session.
        }
    }

  private:
    Connection& db_;
};

}  // namespace

int migrate(Connection& db, std::span<const Migration> migrations) {
    SchemaLock lock(db);
    db.exec(
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        " version integer PRIMARY KEY,"
        " name text NOT NULL,"
        " applied_at timestamptz NOT NULL DEFAULT now())");
    int current = static_cast<int>(
        db.exec("SELECT coalesce(max(version), 0) FROM schema_migrations").int64(0, 0));
    const int known = migrations.empty() ? 0 : migrations.back().version;
    if (current > known) {
        throw Error("the database's schema is version " + std::to_string(current) +
                        ", newer than this program's " + std::to_string(known),
                    "");
    }
    for (const Migration& m : migrations) {
        if (m.version <= current) continue;
        try {
            db.transaction([&] {
                db.exec_script(m.sql);
                db.exec("INSERT INTO schema_migrations (version, name) VALUES ($1, $2)",
                        {m.version, m.name});
            });
        } catch (const Unavailable&) {
            throw;
        } catch (const Error& e) {
            throw Error("migration " + std::to_string(m.version) + " (" + std::string(m.name) +
                            ") failed: " + e.what(),
                        e.sqlstate);
        }
        current = m.version;
    }
    return current;
}

}  // namespace vimbrel::service::pg
