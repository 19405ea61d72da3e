// The schema as numbered migrations. At start-up each process applies those the database lacks,
// in order, each in its own transaction, while it holds an advisory lock: two processes that
// start at once apply every migration exactly once, and the second finds nothing left to do.
#pragma once

#include <span>
#include <string_view>

#include "pg_connection.h"

namespace vimbrel::service::pg {

struct Migration {
    int version;  // 1, 2, 3...: applied in this order, never renumbered once shipped
    std::string_view name;
    std::string_view sql;
};

// The service's own schema.
std::span<const Migration> service_migrations();

// Applies what is missing of `migrations` and returns the schema version after it. Throws Error
// when a migration fails (that one is rolled back, the earlier ones stay) and when the database
// already has a version newer than `migrations` knows, written by a newer program.
int migrate(Connection& db, std::span<const Migration> migrations);

}  // namespace vimbrel::service::pg
