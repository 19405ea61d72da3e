// The embedded backend: one SQLite connection in the data folder, shared by the server's
// threads under one lock (writes are short; the long work, files and renders, happens outside).
#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "service/postgres_db.h"
#include "service/sql.h"

namespace vimbrel::service {
namespace {

class SqliteDb final : public SqlDb {
  public:
    explicit SqliteDb(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw SqlError("cannot open the database " + path + ": " + why);
        }
        sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
        try {
            use_wal();
            query("PRAGMA synchronous=NORMAL");
        } catch (...) {
            // A constructor that throws runs no destructor: the connection is closed here.
            sqlite3_close(db_);
            db_ = nullptr;
            throw;
        }
    }
    ~SqliteDb() override { sqlite3_close(db_); }

    std::vector<SqlRow> query(const std::string& sql,
                              const std::vector<SqlValue>& params = {}) override {
        std::lock_guard lock(mutex_);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            throw SqlError(std::string("sql: ") + sqlite3_errmsg(db_) + " in: " + sql);
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int n = int(i + 1);
            if (auto p = std::get_if<std::int64_t>(&params[i]))
                sqlite3_bind_int64(st, n, *p);
            else if (auto s = std::get_if<std::string>(&params[i]))
                sqlite3_bind_text(st, n, s->data(), int(s->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(st, n);
        }
        std::vector<SqlRow> rows;
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW)
                throw SqlError(std::string("sql: ") + sqlite3_errmsg(db_) + " in: " + sql);
            SqlRow row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER:
                        row.emplace_back(std::int64_t(sqlite3_column_int64(st, c)));
                        break;
                    case SQLITE_NULL:
                        row.emplace_back(nullptr);
                        break;
                    default: {
                        auto t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                        row.emplace_back(std::string(t, std::size_t(sqlite3_column_bytes(st, c))));
                    }
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    void transaction(const std::function<void()>& body) override {
        std::lock_guard lock(mutex_);
        query("BEGIN IMMEDIATE");
        try {
            body();
            query("COMMIT");
        } catch (...) {
            try {
                query("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
    }

  private:
    static constexpr int BUSY_TIMEOUT_MS = 10000;

    // A new database is turned to write-ahead logging by the first connection; that needs the
    // file alone for a moment, and connections opening it at the same time can be refused at
    // once ("database is locked": SQLite does not wait where waiting could deadlock). Those try
    // again, for as long as the busy timeout; once the mode is set it stays, and asking for it
    // again takes no such lock.
    void use_wal() {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
        for (;;) {
            const int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) return;
            if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until)
                throw SqlError(std::string("sql: ") + sqlite3_errmsg(db_) +
                               " in: PRAGMA journal_mode=WAL");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    sqlite3* db_ = nullptr;
    std::recursive_mutex mutex_;
};

}  // namespace

std::unique_ptr<SqlDb> open_database(const std::string& url, const std::string& data_dir,
                                     int connections) {
    if (url.empty()) return std::make_unique<SqliteDb>(data_dir + "/service.sqlite3");
    if (url.starts_with("sqlite:")) return std::make_unique<SqliteDb>(url.substr(7));
    if (url.starts_with("postgresql:") || url.starts_with("postgres:"))
        return open_postgres(url, connections);
    throw SqlError("unknown database address " + url + " (want sqlite:PATH or postgresql://...)");
}

}  // namespace vimbrel::service
