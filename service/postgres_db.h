// The records in PostgreSQL, for several service processes and render workers on several machines
// that share one database: the SQL interface over a pool of libpq connections.
#pragma once

#include <memory>
#include <string>

#include "service/sql.h"

namespace vimbrel::service {

// `url` is postgresql://... (or postgres://...); at most `connections` are open at once. Throws
// SqlUnavailable when the database does not answer.
std::unique_ptr<SqlDb> open_postgres(const std::string& url, int connections);

// The statement with each "?" placeholder outside quotes numbered $1, $2... as PostgreSQL wants.
std::string numbered_placeholders(const std::string& sql);

}  // namespace vimbrel::service
