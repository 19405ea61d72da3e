// vimbrel-service: the web service the editor talks to (uploads, catalogue, reports, adverts)
// and the viewer pages that play a shared slideshow in a browser.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "service/context.h"
#include "service/files.h"
#include "service/guarded_server.h"
#include "service/health.h"
#include "service/options.h"
#include "service/render_queue.h"
#include "service/sample_data.h"
#include "service/server.h"

using namespace vimbrel::service;

// How long a stop waits for the requests in flight.
constexpr std::chrono::seconds STOP_GRACE{30};

namespace {

// Whole seconds only, the milliseconds are cut off: 1500 becomes 1 and prints as 1970-01-01
// 00:00:01 UTC.
std::string format_time(std::int64_t ms) {
    const std::time_t t = std::time_t(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
}

int list_reports(Records& records) {
    const auto reports = records.reports();
    for (const Report& r : reports) {
        std::printf("received: %s\nfrom: %s\ntodayDate: %s\nName: %s\nEmail: %s\nBug:\n%s\n\n",
                    format_time(r.received_at).c_str(), r.sender.c_str(), r.today_date.c_str(),
                    r.name.c_str(), r.email.c_str(), r.bug.c_str());
    }
    std::printf("%zu report%s\n", reports.size(), reports.size() == 1 ? "" : "s");
    return 0;
}

// Removes temporary files that a killed run left behind; only old ones, since another service
// process may share the data folder and still be writing its own.
void sweep_temporaries(const std::string& tmp_dir) {
    namespace fs = std::filesystem;
    // The error code keeps a missing folder or a file that vanishes between listing and checking
    // from throwing; such an entry is skipped, as its age means nothing.
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& e : fs::directory_iterator(tmp_dir, ec)) {
        const auto age = now - e.last_write_time(ec);
        if (!ec && age > std::chrono::hours(24)) fs::remove(e.path(), ec);
    }
}

}  // namespace

// Starts up in a fixed order: options, data folder, database, folders, signal mask, then either a
// render worker or the HTTP server. Exit code 2 means bad options, 1 a failed start, a failed
// listener or a stop that ran out of time, 0 a normal end.
int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parse_options(argc, argv, o, error)) {
        std::fprintf(stderr, "vimbrel-service: %s\n%s", error.c_str(), usage());
        return 2;
    }
    if (o.help) {
        std::fputs(usage(), stdout);
        return 0;
    }
    Settings& s = o.settings;
    std::unique_ptr<SqlDb> db;
    try {
        // Thrown so that the handler below reports it like a database failure. The folder comes
        // first because open_database() is given its path.
        if (!make_dirs(s.data_dir)) throw SqlError("cannot make the data folder " + s.data_dir);
        db = open_database(s.database, s.data_dir, s.db_connections);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vimbrel-service: %s\n", e.what());
        return 1;
    }
    Records records(*db);
    try {
        records.migrate();
        // Listing reports needs only the records, so it ends here, before any other folder is made
        // or a port is taken. The return sits inside the try so that a failing query also exits
        // with 1.
        if (o.command == "reports") return list_reports(records);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vimbrel-service: %s\n", e.what());
        return 1;
    }

    Context ctx(s, records);
    ctx.users_dir = s.data_dir + "/users";
    ctx.download_dir = s.data_dir + "/download";
    ctx.house_dir = s.data_dir + "/house";
    ctx.renders_dir = s.data_dir + "/renders";
    // Kept under the same data folder as the targets, since write_file_atomic() ends in a rename,
    // which cannot cross file systems.
    ctx.tmp_dir = s.data_dir + "/tmp";
    for (const std::string* d :
         {&ctx.users_dir, &ctx.download_dir, &ctx.house_dir, &ctx.renders_dir, &ctx.tmp_dir}) {
        if (!make_dirs(*d)) {
            std::fprintf(stderr, "vimbrel-service: cannot make the folder %s\n", d->c_str());
            return 1;
        }
    }
    sweep_temporaries(ctx.tmp_dir);
    std::string sample_error;
    // Not fatal: the service goes on without the samples.
    if (!install_samples(ctx, sample_error))
        std::fprintf(stderr, "vimbrel-service: the sample catalogue: %s\n", sample_error.c_str());

    // SIGINT and SIGTERM end the service cleanly: the listener stops, requests in flight (an
    // upload under way) finish for up to STOP_GRACE, running renders are stopped.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Threads started from here on inherit this mask, which leaves both signals pending for the
    // sigwait() calls below. In a thread that had them unblocked, the default action would end the
    // process at once.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a pipe or socket whose reader has gone then fails with EPIPE instead of killing
    // the process.
    signal(SIGPIPE, SIG_IGN);

    if (s.worker_only) {
        // A render worker: the same records and data folder as the service processes, no HTTP.
        RenderQueue renders(ctx);
        ctx.renders = &renders;
        renders.start();
        std::printf("vimbrel-service: render worker, %d at once (data %s)\n", s.render_workers,
                    s.data_dir.c_str());
        std::fflush(stdout);
        int sig = 0;
        // The main thread has no other work in this mode and sleeps here until a stop signal
        // arrives.
        sigwait(&stop_signals, &sig);
        renders.stop();
        return 0;
    }

    ConnectionLimits limits;
    limits.threads = s.threads;
    limits.per_address = s.per_address;
    limits.header_bytes = std::size_t(s.header_bytes);
    GuardedServer svr(limits);
    // Applies to each wait for data, not to a whole request: a long upload may go on for as long
    // as no gap reaches 60 seconds. While headers arrive, header_time can end the wait sooner.
    svr.set_read_timeout(60);
    svr.set_write_timeout(60);
    // The connection loop counts by limits.keep_alive_requests, also 1000 by default; changing
    // only this number leaves that loop as it is.
    svr.set_keep_alive_max_count(1000);
    svr.set_tcp_nodelay(true);
    svr.set_exception_handler([](const httplib::Request& req, httplib::Response& res,
                                 std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(ep);
        } catch (const SqlUnavailable& e) {
            // The database is down or restarting: the client may retry, the service stays.
            std::fprintf(stderr, "vimbrel-service: %s %s: %s\n", req.method.c_str(),
                         req.path.c_str(), e.what());
            res.status = 503;
            res.set_header("Retry-After", "5");
            res.set_header("Connection", "close");
            res.set_content("error: the service's records are not reachable; try again\n",
                            "text/plain; charset=utf-8");
            return;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "vimbrel-service: %s %s: %s\n", req.method.c_str(), req.path.c_str(),
                     what.c_str());
        res.status = 500;
        res.set_content("error: the service failed on this request\n", "text/plain; charset=utf-8");
    });

    // Bound before the public address is built, because with port 0 the real number is known only
    // now.
    const int port = svr.bind(s.listen_host, s.listen_port);
    if (port <= 0) {
        std::fprintf(stderr, "vimbrel-service: cannot listen on %s:%d\n", s.listen_host.c_str(),
                     s.listen_port);
        return 1;
    }
    const std::string host_in_url =
        s.listen_host.find(':') != std::string::npos ? "[" + s.listen_host + "]" : s.listen_host;
    ctx.public_url =
        s.public_url.empty() ? "http://" + host_in_url + ":" + std::to_string(port) : s.public_url;

    RenderQueue renders(ctx);
    // Set before the listener runs, so no request finds the pointer null.
    ctx.renders = &renders;
    add_routes(svr, ctx);
    add_health_route(svr, ctx);

    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        svr.stop_gracefully();
        // A stop in time lets main() return, which ends the process and this sleeping thread with
        // it. The grace period therefore covers renders.stop() as well as the open connections.
        std::this_thread::sleep_for(STOP_GRACE);
        std::fprintf(stderr, "vimbrel-service: %d connections still open after %d s; stopping\n",
                     svr.open_connections(), int(STOP_GRACE.count()));
        // Leaves without running destructors, which could wait for or pull objects from under
        // requests still in progress.
        std::_Exit(1);
    });
    // Detached because a join would hang if the listener ended without a signal, and would
    // otherwise sit out the whole grace period.
    stopper.detach();

    renders.start();
    std::printf("vimbrel-service: listening on http://%s:%d (data %s)\n", host_in_url.c_str(), port,
                s.data_dir.c_str());
    // Output to a pipe or file is buffered, and the next call blocks for the life of the service.
    std::fflush(stdout);
    const bool ok = svr.listen_after_bind();
    // Comes after the listener has returned and its connections have ended, so no request can
    // still be using the queue.
    renders.stop();
    return ok ? 0 : 1;
}
