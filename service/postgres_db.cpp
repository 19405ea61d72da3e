/*
 * Implements the SQL interface on a pool of PostgreSQL connections. A plain query leases a
 * connection for one statement, while a transaction or exclusive section pins its leased
 * connection to the calling thread, so that queries made inside the body run on it. Statements get
 * numbered placeholders on the way in, and result cells become typed values on the way out. Errors
 * of the connection layer are translated before they reach the caller.
 */
#include "service/postgres_db.h"

#include <map>

#include "service/postgres/pg_pool.h"

namespace vimbrel::service {
namespace {

// Any fixed number that no other user of the database takes: held while the schema migrates.
constexpr std::int64_t kSchemaLock = 0x76696d6272656c31;  // "vimbrel1"

// Runs `f`, turning the wrapper's errors into the interface's.
template <class F>
auto guarded(F&& f) {
    try {
        return f();
    } catch (const pg::Unavailable& e) {
        // Unavailable derives from Error, so it must be caught first or it would be reported as a
        // refused statement.
        throw SqlUnavailable(e.what());
    } catch (const pg::Error& e) {
        throw SqlError(std::string("sql: ") + e.what());
    }
}

class PostgresDb final : public SqlDb {
  public:
    PostgresDb(const std::string& url, int connections) : pool_(url, connections) {
        // Connect once now, so that a wrong address fails at start-up and not at the first request.
        pool_.with([](pg::Connection&) {});
    }

    // The map is keyed by address, which a later object may reuse, so the calling thread's entry
    // is removed.
    ~PostgresDb() override { pinned().erase(this); }

    std::vector<SqlRow> query(const std::string& sql,
                              const std::vector<SqlValue>& params = {}) override {
        std::vector<pg::Param> values;
        values.reserve(params.size());
        for (const SqlValue& v : params) {
            if (auto i = std::get_if<std::int64_t>(&v)) {
                values.emplace_back(*i);
            } else if (auto s = std::get_if<std::string>(&v)) {
                values.emplace_back(*s);
            } else {
                values.emplace_back(std::nullopt);
            }
        }
        const std::string text = numbered_placeholders(sql);
        return guarded([&] {
            // A query in a transaction must stay on its connection: another one would not see the
            // uncommitted rows, and with a pool of one, acquire would wait for the lease this same
            // thread holds.
            if (pg::Connection* c = pinned_here()) return rows_of(c->exec(text, values));
            pg::Pool::Lease lease = pool_.acquire();
            return rows_of(lease->exec(text, values));
        });
    }

    void transaction(const std::function<void()>& body) override {
        if (pg::Connection* c = pinned_here()) {
            if (depth_here() > 0) {
                // Already inside one: the outer transaction commits or rolls back the whole.
                body();
                return;
            }
            // Inside an exclusive section the connection is pinned but no transaction is open yet,
            // so this begins a real one on it.
            return in_transaction(*c, body);
        }
        guarded([&] {
            pg::Pool::Lease lease = pool_.acquire();
            // Declared after the lease and so destroyed before it: the thread forgets the
            // connection before the pool can lend it to another.
            Pin pin(this, &*lease);
            in_transaction(*lease, body);
            return 0;
        });
    }

    void exclusive(const std::function<void()>& body) override {
        guarded([&] {
            pg::Pool::Lease lease = pool_.acquire();
            Pin pin(this, &*lease);
            // The lock belongs to the database session, not to a transaction, so it survives
            // commits made by the body and must be released on this same connection.
            lease->exec("SELECT pg_advisory_lock($1)", {kSchemaLock});
            try {
                body();
            } catch (...) {
                // When the connection is broken or still in a transaction, the unlock is skipped:
                // the pool closes such a connection on return, and the lock ends with its session.
                if (lease->reusable()) lease->exec("SELECT pg_advisory_unlock($1)", {kSchemaLock});
                throw;
            }
            lease->exec("SELECT pg_advisory_unlock($1)", {kSchemaLock});
            return 0;
        });
    }

    // Starts with a space so it can be appended directly to a SELECT. Rows locked by another
    // transaction are passed over instead of waited for.
    const char* skip_locked() const override { return " FOR UPDATE SKIP LOCKED"; }

  private:
    struct Pinned {
        pg::Connection* connection = nullptr;
        int depth = 0;  // transactions open on it
    };
    // The connection this thread's transaction or exclusive section runs on, per database.
    static std::map<const PostgresDb*, Pinned>& pinned() {
        thread_local std::map<const PostgresDb*, Pinned> map;
        return map;
    }
    pg::Connection* pinned_here() const {
        auto it = pinned().find(this);
        return it == pinned().end() ? nullptr : it->second.connection;
    }
    // The lookup inserts an entry when there is none, so callers check pinned_here first.
    int depth_here() const { return pinned()[this].depth; }

    struct Pin {
        Pin(const PostgresDb* db, pg::Connection* c) : db(db) { pinned()[db] = {c, 0}; }
        ~Pin() { pinned().erase(db); }
        const PostgresDb* db;
    };

    void in_transaction(pg::Connection& c, const std::function<void()>& body) {
        Pinned& p = pinned()[this];
        ++p.depth;
        try {
            // The depth stays raised until the commit or rollback is over, and goes down on both
            // paths.
            c.transaction(body);
        } catch (...) {
            --pinned()[this].depth;
            throw;
        }
        --pinned()[this].depth;
    }

    // Copies every cell, so the rows stay valid after the result is freed and the lease returned.
    static std::vector<SqlRow> rows_of(const pg::Result& r) {
        std::vector<SqlRow> rows(static_cast<std::size_t>(r.rows()));
        const int columns = r.columns();
        for (int i = 0; i < r.rows(); ++i) {
            SqlRow& row = rows[static_cast<std::size_t>(i)];
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                // NULL is tested first because the readers below would turn it into 0 or an empty
                // string. Types other than integers arrive as PostgreSQL's text, a boolean as "t"
                // or "f".
                if (r.is_null(i, c)) {
                    row.emplace_back(nullptr);
                } else if (r.is_integer(c)) {
                    row.emplace_back(r.int64(i, c));
                } else {
                    row.emplace_back(r.text(i, c));
                }
            }
        }
        return rows;
    }

    pg::Pool pool_;
};

}  // namespace

// For example, "a = ? AND b = '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2"; the quoted
// mark is kept and takes no number.
std::string numbered_placeholders(const std::string& sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int n = 0;
    char quote = 0;  // ' or " while inside a literal or a quoted name
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;  // a doubled quote closes and opens again: same result
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$' + std::to_string(++n);
        } else {
            out += c;
        }
    }
    return out;
}

std::unique_ptr<SqlDb> open_postgres(const std::string& url, int connections) {
    try {
        // The constructor's first connection is made outside guarded, so its failure is translated
        // here.
        return std::make_unique<PostgresDb>(url, connections);
    } catch (const pg::Unavailable& e) {
        throw SqlUnavailable(e.what());
    }
}

}  // namespace vimbrel::service
