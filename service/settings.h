// The service's settings, from the command line.
#pragma once

#include <cstdint>
#include <string>

namespace vimbrel::service {

struct Settings {
    std::string data_dir;                   // --data DIR (absolute)
    std::string listen_host = "127.0.0.1";  // --listen HOST:PORT
    int listen_port = 8470;
    std::string database;    // --database URL; empty: sqlite in the data folder
    std::string public_url;  // --public-url URL; empty: http://HOST:PORT as listened on
    std::int64_t max_file_bytes = 1073741824;  // --max-file-bytes N: larger files get 413
    std::int64_t max_report_bytes = 1048576;   // a report body above this gets 413
    int threads = 1024;                        // --threads N: connections served at once
    std::string render_tool;                   // --render-tool PATH (vimbrel-render)
    int render_seconds = 600;                  // --render-seconds N: a render's time limit
    int render_memory_mb = 2048;               // --render-memory-mb N: its address-space limit
    int render_workers = 1;                    // --workers N: renders at once
    bool worker_only = false;                  // --worker: run render jobs only, no HTTP
    int per_address = 128;                     // --max-connections-per-address N
    int header_bytes = 65536;                  // --max-header-bytes N: request line + headers
    int db_connections = 16;                   // --database-connections N (PostgreSQL)
};

}  // namespace vimbrel::service
