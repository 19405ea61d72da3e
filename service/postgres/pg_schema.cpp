// The service's tables in PostgreSQL, the same records as the embedded SQLite schema.
#include "pg_migrations.h"

namespace vimbrel::service::pg {
namespace {

constexpr Migration kMigrations[] = {
    {1, "records",
     R"sql(
CREATE TABLE users (
    user_dir text PRIMARY KEY,
    key_hash text NOT NULL,
    created_at timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE uploads (
    id bigserial PRIMARY KEY,
    user_dir text NOT NULL,
    name text NOT NULL,
    file text NOT NULL,
    ftype text NOT NULL,
    bytes bigint NOT NULL,
    received_at timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE reports (
    id bigserial PRIMARY KEY,
    received_at timestamptz NOT NULL DEFAULT now(),
    sender text NOT NULL
);
)sql"},
};

}  // namespace

std::span<const Migration> service_migrations() {
    return kMigrations;
}

}  // namespace vimbrel::service::pg
