/*
 * Wraps libpq calls in owned results and C++ exceptions. A connection sends a statement, then
 * hands the raw result to check, which returns it as a Result or throws Error or Unavailable
 * according to the SQLSTATE and the state of the connection. A Result reads its cells from libpq's
 * text format on demand and frees them when it is destroyed. The connection's own state decides
 * whether it can serve another user or needs a rollback.
 */
#include "pg_connection.h"

#include <libpq-fe.h>

#include <charconv>

namespace vimbrel::service::pg {
namespace {

// Codes after which the same request may succeed later: connection failures (class 08), the
// server shutting down or starting (57P01..57P03), too many connections (53300).
bool means_unavailable(const std::string& state) {
    // A search from position 0 backwards can match only at the start: "08006" counts, "22008" does
    // not.
    return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03" ||
           state == "53300";
}

// libpq ends its messages with a newline, which would break up the longer texts built from them. A
// null message becomes an empty string.
std::string trimmed(const char* message) {
    std::string s = message ? message : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Replaces libpq's default processor, which prints notices to stderr.
void ignore_notice(void*, const char*) {}

}  // namespace

Result::~Result() {
    if (r_) PQclear(r_);
}

Result& Result::operator=(Result&& o) noexcept {
    if (this != &o) {
        if (r_) PQclear(r_);
        r_ = o.r_;
        o.r_ = nullptr;
    }
    return *this;
}

int Result::rows() const {
    return r_ ? PQntuples(r_) : 0;
}

int Result::columns() const {
    return r_ ? PQnfields(r_) : 0;
}

bool Result::is_integer(int col) const {
    // The type ids of int8, int2 and int4, the same in every server version.
    const Oid type = PQftype(r_, col);
    return type == 20 || type == 21 || type == 23;
}

bool Result::is_null(int row, int col) const {
    return PQgetisnull(r_, row, col) != 0;
}

// A NULL cell reads as an empty string here; only is_null tells the two apart. The row and column
// must lie within the result.
std::string Result::text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), PQgetlength(r_, row, col));
}

std::optional<std::string> Result::optional_text(int row, int col) const {
    if (is_null(row, col)) return std::nullopt;
    return text(row, col);
}

std::int64_t Result::int64(int row, int col) const {
    const char* s = PQgetvalue(r_, row, col);
    std::int64_t v = 0;
    // Parsing stops at the first character that is not a digit, and v stays 0 when nothing can be
    // read, so a NULL cell gives 0.
    std::from_chars(s, s + PQgetlength(r_, row, col), v);
    return v;
}

std::int64_t Result::affected() const {
    // libpq gives an empty string for commands that count no rows, such as CREATE TABLE, and that
    // parses to 0.
    const char* s = r_ ? PQcmdTuples(r_) : "";
    std::int64_t v = 0;
    std::from_chars(s, s + std::char_traits<char>::length(s), v);
    return v;
}

Connection::Connection(const std::string& url) {
    // Later entries win, so a connect_timeout in the URL overrides this one.
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"5", url.c_str(), nullptr};
    // The final 1 makes libpq expand dbname as a connection string; without it the whole URL would
    // be taken for a database name.
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_) throw Unavailable("out of memory connecting to the database", "08000");
    if (PQstatus(conn_) != CONNECTION_OK) {
        // The message lives inside the connection, so it is copied before PQfinish. A failed
        // connection still has to be freed, and the destructor does not run when a constructor
        // throws.
        const std::string message = trimmed(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        throw Unavailable("cannot connect to PostgreSQL: " + message, "08001");
    }
    PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
}

Connection::~Connection() {
    if (conn_) PQfinish(conn_);
}

Result Connection::exec(std::string_view sql, std::initializer_list<Param> params) {
    return exec(sql, std::vector<Param>(params));
}

Result Connection::exec(std::string_view sql, const std::vector<Param>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    // These pointers borrow from params, which outlives the call; a null pointer sends SQL NULL.
    for (const auto& p : params) values.push_back(p.value() ? p.value()->c_str() : nullptr);
    const std::string text(sql);
    // No parameter types are given, so the server infers them from the statement; the final 0 asks
    // for results as text, which Result's readers rely on.
    return check(PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr,
                              values.data(), nullptr, nullptr, 0));
}

void Connection::exec_script(std::string_view sql) {
    check(PQexec(conn_, std::string(sql).c_str()));
}

bool Connection::reusable() const {
    return conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

Result Connection::check(PGresult* r) {
    // Taking ownership first frees the result on the throwing paths too; code and message are
    // copies, so they outlive it.
    Result result(r);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state ? state : "";
    const std::string message = trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    // A failure without a SQLSTATE did not come from a statement the server refused, so it counts
    // as unavailable. "23505" on a live connection becomes a plain Error.
    if (PQstatus(conn_) != CONNECTION_OK || code.empty() || means_unavailable(code)) {
        throw Unavailable("database unavailable: " + message, code.empty() ? "08006" : code);
    }
    throw Error(message, code);
}

void Connection::rollback_quietly() {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return;
    if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
    // The outcome is ignored so that the exception being handled in transaction stays the one the
    // caller sees.
    PQclear(PQexec(conn_, "ROLLBACK"));
}

}  // namespace vimbrel::service::pg
