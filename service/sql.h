// The one SQL interface the records go through. A backend runs statements with "?" placeholders
// and returns rows of plain values; the statements themselves are written once, in SQL that
// SQLite and PostgreSQL both accept (text ids, BIGINT times, INSERT ... ON CONFLICT).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vimbrel::service {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
using SqlRow = std::vector<SqlValue>;

struct SqlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The database cannot be reached or went away mid-statement: the request may succeed later, and
// the service answers 503 meanwhile.
struct SqlUnavailable : SqlError {
    using SqlError::SqlError;
};

class SqlDb {
  public:
    virtual ~SqlDb() = default;
    // Runs one statement; the rows it returns (none for most). Throws SqlError.
    virtual std::vector<SqlRow> query(const std::string& sql,
                                      const std::vector<SqlValue>& params = {}) = 0;
    // Runs `body` (which calls query) as one transaction: committed when it returns, rolled
    // back when it throws. Other threads' statements wait until it ends.
    virtual void transaction(const std::function<void()>& body) = 0;
    // Runs `body` while no other process runs an exclusive section on the same database: the
    // schema's migration, when several processes start at once. One process alone needs none.
    virtual void exclusive(const std::function<void()>& body) { body(); }
    // Appended to a SELECT inside a transaction that then updates the rows it read, so that
    // concurrent transactions skip those rows instead of reading them too. Empty where a
    // transaction already excludes every other writer.
    virtual const char* skip_locked() const { return ""; }
};

// "sqlite:PATH" (or an empty URL: DIR/service.sqlite3), or "postgresql://..." with at most
// `connections` open at once. Throws SqlError for an unknown scheme, SqlUnavailable when the
// database does not answer.
std::unique_ptr<SqlDb> open_database(const std::string& url, const std::string& data_dir,
                                     int connections = 16);

inline std::int64_t as_int(const SqlValue& v) {
    if (auto p = std::get_if<std::int64_t>(&v)) return *p;
    if (auto s = std::get_if<std::string>(&v)) return std::stoll(*s);
    return 0;
}
inline std::string as_text(const SqlValue& v) {
    if (auto s = std::get_if<std::string>(&v)) return *s;
    if (auto p = std::get_if<std::int64_t>(&v)) return std::to_string(*p);
    return {};
}

}  // namespace vimbrel::service
