// A small C++ face on libpq: one connection, parameterised statements only (values never enter
// the SQL text), results as text, and errors sorted into "the database said no" and "the database
// is not there", which the service answers with 503 and retries later.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace vimbrel::service::pg {

// The database refused a statement; `sqlstate` is its five-character code ("23505": unique).
class Error : public std::runtime_error {
  public:
    Error(const std::string& message, std::string sqlstate)
        : std::runtime_error(message), sqlstate(std::move(sqlstate)) {}
    std::string sqlstate;
};

// The database cannot be reached, or the connection broke, or the server is shutting down.
class Unavailable : public Error {
  public:
    using Error::Error;
};

// A statement parameter: text, an integer, or NULL.
class Param {
  public:
    Param(std::nullopt_t) {}
    Param(const char* s) : value_(s) {}
    Param(std::string_view s) : value_(std::string(s)) {}
    Param(const std::string& s) : value_(s) {}
    Param(std::int64_t v) : value_(std::to_string(v)) {}
    Param(int v) : value_(std::to_string(v)) {}
    Param(bool v) : value_(v ? "true" : "false") {}
    Param(const std::optional<std::string>& s) : value_(s) {}
    const std::optional<std::string>& value() const { return value_; }

  private:
    std::optional<std::string> value_;
};

class Result {
  public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result();
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result& operator=(Result&& o) noexcept;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int rows() const;
    int columns() const;
    bool empty() const { return rows() == 0; }
    // Whether a column holds integers (smallint, integer, bigint), which callers want as numbers.
    bool is_integer(int col) const;
    bool is_null(int row, int col) const;
    std::string text(int row, int col) const;
    std::optional<std::string> optional_text(int row, int col) const;
    std::int64_t int64(int row, int col) const;
    // Rows changed by an INSERT, UPDATE or DELETE.
    std::int64_t affected() const;

  private:
    PGresult* r_;
};

class Connection {
  public:
    // Connects to a postgresql:// URL or a key/value string; a connect timeout of 5 s applies
    // unless the URL names one. Throws Unavailable when the server does not answer.
    explicit Connection(const std::string& url);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One statement with $1.. parameters.
    Result exec(std::string_view sql, std::initializer_list<Param> params = {});
    Result exec(std::string_view sql, const std::vector<Param>& params);
    // Several statements without parameters (a migration's script).
    void exec_script(std::string_view sql);

    // False once the connection has broken or is inside a transaction it did not finish: such a
    // connection is closed rather than handed to the next user.
    bool reusable() const;

    // Runs `body` in a transaction: committed when it returns, rolled back when it throws.
    template <class F>
    auto transaction(F&& body) {
        exec("BEGIN");
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                exec("COMMIT");
            } else {
                auto value = body();
                exec("COMMIT");
                return value;
            }
        } catch (...) {
            rollback_quietly();
            throw;
        }
    }

  private:
    Result check(PGresult* r);
    void rollback_quietly();

    PGconn* conn_ = nullptr;
};

}  // namespace vimbrel::service::pg
