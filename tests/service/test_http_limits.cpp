// The service's connection layer over real sockets on 127.0.0.1: header limits, idle and slow
// clients beside others, a limit per address, the access log and a graceful stop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "service/guarded_server.h"

using vimbrel::service::AccessRecord;
using vimbrel::service::ConnectionLimits;
using vimbrel::service::GuardedServer;

namespace {

// A server with a page and an upload that counts what it receives, on a free port.
class Fixture {
  public:
    explicit Fixture(ConnectionLimits limits = {})
        : server(limits, [this](const AccessRecord& r) {
              std::lock_guard lock(mutex);
              log.push_back(r);
          }) {
        server.Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        server.Post("/upload", [](const httplib::Request&, httplib::Response& res,
                                  const httplib::ContentReader& read) {
            std::size_t n = 0;
            read([&](const char*, size_t len) {
                n += len;
                return true;
            });
            res.set_content(std::to_string(n), "text/plain");
        });
        port = server.bind("127.0.0.1", 0);
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~Fixture() {
        server.stop_gracefully();
        thread.join();
    }
    std::vector<AccessRecord> records() {
        std::lock_guard lock(mutex);
        return log;
    }

    std::mutex mutex;
    std::vector<AccessRecord> log;
    GuardedServer server;
    int port = 0;
    std::thread thread;
};

// A TCP connection from `source` (any 127.x address) to the fixture's port; -1 on failure.
int connect_from(const char* source, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, source, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// What the server sends until it closes, or until `seconds` pass.
std::string read_all(int fd, int seconds = 10) {
    std::string out;
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string get_page(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(10);
    c.set_read_timeout(10);
    auto r = c.Get("/page");
    return r ? std::to_string(r->status) + " " + r->body : "no answer";
}

}  // namespace

TEST(HttpLimits, HeadersPastTheLimitAreRefusedAndModestOnesPass) {
    Fixture f;
    struct Case {
        std::size_t header_bytes;
        const char* status;
    };
    for (const Case c : {Case{8 * 1024, "HTTP/1.1 200"}, Case{60 * 1024, "HTTP/1.1 200"},
                         Case{1 << 20, "HTTP/1.1 431"}}) {
        SCOPED_TRACE(c.header_bytes);
        const int fd = connect_from("127.0.0.1", f.port);
        ASSERT_GE(fd, 0);
        // Many lines, as a browser's cookies would come; the refusal must not need them all.
        std::string head = "GET /page HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
        while (head.size() < c.header_bytes) head += "X-Filler: " + std::string(990, 'a') + "\r\n";
        send_all(fd, head.substr(0, c.header_bytes) + "\r\n\r\n");
        const std::string answer = read_all(fd);
        close(fd);
        EXPECT_EQ(answer.substr(0, 12), c.status) << answer.substr(0, 200);
    }
    // One line of a megabyte, too.
    const int fd = connect_from("127.0.0.1", f.port);
    send_all(fd, "GET /page HTTP/1.1\r\nX-Big: " + std::string(1 << 20, 'b') + "\r\n\r\n");
    EXPECT_EQ(read_all(fd).substr(0, 12), "HTTP/1.1 431");
    close(fd);
    EXPECT_EQ(get_page(f.port), "200 hello");
    bool logged = false;
    for (const auto& r : f.records()) logged |= r.status == 431;
    EXPECT_TRUE(logged);
}

// Idle connections beyond one address's share are turned away at once; those admitted wait
// idle, and a client from elsewhere is answered meanwhile.
TEST(HttpLimits, FiveHundredIdleConnectionsLeaveOthersServed) {
    ConnectionLimits limits;
    limits.per_address = 100;
    limits.idle_time = std::chrono::seconds(120);
    limits.header_time = std::chrono::seconds(120);
    Fixture f(limits);
    std::vector<int> idle;
    for (int i = 0; i < 500; ++i) {
        const int fd = connect_from("127.0.0.2", f.port);
        ASSERT_GE(fd, 0) << "connection " << i;
        idle.push_back(fd);
    }
    // Half of them have started a request and gone quiet.
    for (std::size_t i = 0; i < idle.size(); i += 2) send_all(idle[i], "GET /page HTTP/1.1\r\n");
    EXPECT_EQ(get_page(f.port), "200 hello");
    int refused = 0;
    for (int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) ++refused;
    }
    for (int i = 0; i < 50 && refused < 400; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        refused = 0;
        for (int fd : idle) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) ++refused;
        }
    }
    EXPECT_EQ(refused, 400);
    // The other client's connection is counted until its thread has seen it close.
    for (int i = 0; i < 50 && f.server.open_connections() != 100; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(f.server.open_connections(), 100);
    for (int fd : idle) close(fd);
}

// An upload at 1 KB/s while others are served; a stop during it lets it finish.
TEST(HttpLimits, ASlowUploadFinishesBesideOthersAndThroughAStop) {
    Fixture f;
    const int fd = connect_from("127.0.0.1", f.port);
    ASSERT_GE(fd, 0);
    constexpr int kSeconds = 4;
    auto upload = std::async(std::launch::async, [&] {
        send_all(fd,
                 "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n"
                 "Content-Length: " +
                     std::to_string(kSeconds * 1024) + "\r\n\r\n");
        for (int i = 0; i < kSeconds * 8; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(125));
            if (!send_all(fd, std::string(128, 'u'))) return std::string("send failed");
        }
        return read_all(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(get_page(f.port), "200 hello");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    f.server.stop_gracefully();
    EXPECT_EQ(connect_from("127.0.0.1", f.port), -1) << "still accepting after the stop";
    const std::string answer = upload.get();
    close(fd);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200");
    EXPECT_NE(answer.find("\r\n\r\n" + std::to_string(kSeconds * 1024)), std::string::npos)
        << answer;
    f.thread.join();
    f.thread = std::thread([] {});
    bool logged = false;
    for (const auto& r : f.records()) {
        if (r.method == "POST" && r.path == "/upload") {
            logged = true;
            EXPECT_EQ(r.status, 200);
            EXPECT_GT(r.bytes, 4u);
            EXPECT_GT(r.ms, 1000.0);
        }
    }
    EXPECT_TRUE(logged);
}

TEST(HttpLimits, TheAccessLineQuotesWhatTheClientChose) {
    AccessRecord r{"GET", "/a b\"c\\\n", "127.0.0.1", 404, 120, 1.25};
    EXPECT_EQ(vimbrel::service::access_log_line(r),
              "access method=\"GET\" path=\"/a b\\\"c\\\\\\x0a\" status=404 bytes=120 ms=1.2 "
              "addr=127.0.0.1");
}

// Requests sent back to back on one connection are all answered, each counted on its own.
TEST(HttpLimits, PipelinedRequestsAreEachAnswered) {
    Fixture f;
    const int fd = connect_from("127.0.0.1", f.port);
    ASSERT_GE(fd, 0);
    // Headers of some size, so that the next request is already read with them.
    std::string one = "GET /page HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 20; ++i) one += "X-Pad: " + std::string(1000, 'p') + "\r\n";
    one += "\r\n";
    send_all(fd, one + one + "GET /page HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string answer = read_all(fd);
    close(fd);
    std::size_t answers = 0;
    for (std::size_t at = 0; (at = answer.find("HTTP/1.1 200", at)) != std::string::npos; ++at)
        ++answers;
    EXPECT_EQ(answers, 3u) << answer.substr(0, 300);
}
