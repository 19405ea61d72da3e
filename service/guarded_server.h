// The HTTP server of the service: cpp-httplib's request handling with our own connection layer
// around it. Each connection has a thread of its own (up to a total; more wait for a free one),
// so slow or idle clients never hold up the others; one address may hold only so many
// connections; a request's line and headers are bounded in bytes and in time; every request
// leaves one access log line; a stop lets the requests in progress finish.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vimbrel::service {

struct ConnectionLimits {
    int per_address = 256;                 // open connections from one client address
    int threads = 2048;                    // connections served at once; later ones wait
    std::size_t header_bytes = 65536;      // request line and headers of one request
    std::chrono::seconds header_time{30};  // to send them, from the request's first byte
    std::chrono::seconds idle_time{5};     // between two requests of a kept-alive connection
    int keep_alive_requests = 1000;
};

// One request as the access log records it.
struct AccessRecord {
    std::string method, path, address;
    int status = 0;
    std::size_t bytes = 0;  // sent, headers included
    double ms = 0;
};
std::string access_log_line(const AccessRecord& r);

class GuardedServer : public httplib::Server {
  public:
    using AccessLog = std::function<void(const AccessRecord&)>;
    // `log` receives every request; by default one line on stderr.
    explicit GuardedServer(ConnectionLimits limits = {}, AccessLog log = {});
    ~GuardedServer() override;

    // Binds `host:port` (port 0: any free one) and returns the port, or -1.
    int bind(const std::string& host, int port);
    // Stops accepting, lets the requests in progress end and closes idle connections. Safe from
    // any thread; listen_after_bind() returns once every connection has ended.
    void stop_gracefully();
    int open_connections() const { return open_.load(); }

  private:
    bool process_and_close_socket(socket_t sock) override;
    bool admit(const std::string& address);
    void release(const std::string& address);

    ConnectionLimits limits_;
    AccessLog log_;
    std::atomic<int> open_ = 0;
    std::mutex mutex_;
    std::map<std::string, int> per_address_;
};

}  // namespace vimbrel::service
