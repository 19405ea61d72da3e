/*
 * Answers the health route by running two independent probes on each request: a trivial query and
 * a small synced write. Either failure turns the status to 503, but the second probe runs
 * regardless, so the body reports both results.
 */
#include "service/health.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vimbrel::service {
namespace {

// Writes, syncs and removes a small file where uploads are written first.
bool data_writable(const Context& ctx) {
    // The random part and O_EXCL keep overlapping probes, also those of other processes, off each
    // other's file.
    const std::string path = ctx.tmp_dir + "/.healthz-" + random_id();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, "ok\n", 3) == 3 && ::fdatasync(fd) == 0;
    ::close(fd);
    ::unlink(path.c_str());
    return ok;
}

}  // namespace

// Gives no result to check: a failure reaches the route as an exception.
void Records::ping() {
    db_.query("SELECT 1");
}

void add_health_route(httplib::Server& svr, Context& ctx) {
    // ctx is held by reference and must outlive the server's last request.
    svr.Get("/healthz", [&ctx](const httplib::Request&, httplib::Response& res) {
        bool database = true;
        try {
            ctx.records.ping();
        } catch (const std::exception& e) {
            // The reason goes to the log, not to whoever asks.
            std::fprintf(stderr, "vimbrel-service: healthz: %s\n", e.what());
            database = false;
        }
        const bool data = data_writable(ctx);
        res.status = database && data ? 200 : 503;
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::string("{\"status\":\"") + (res.status == 200 ? "ok" : "failing") +
                            "\",\"database\":\"" + (database ? "ok" : "unreachable") +
                            "\",\"data\":\"" + (data ? "ok" : "not writable") + "\"}\n",
                        "application/json");
    });
}

}  // namespace vimbrel::service
