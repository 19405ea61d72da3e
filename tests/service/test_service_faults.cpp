// The real service under faults: its PostgreSQL stopped and started again, a client that uploads
// at 1 KB/s, hundreds of idle connections, a megabyte of headers, and a stop during an upload;
// every request in the access log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "postgres_server.h"
#include "service_rig.h"

using namespace vimbrel::test;

namespace {

// Runs the service with its standard error (the access log) appended to `log`.
std::vector<std::string> logging_to(const std::string& log) {
    return {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>'" + log + "'"};
}

int connect_from(const char* source, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, source, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (a.sin_port = htons(std::uint16_t(port)), inet_pton(AF_INET, "127.0.0.1", &a.sin_addr),
         connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& s) {
    for (std::size_t done = 0; done < s.size();) {
        const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::string read_until_closed(int fd, int seconds) {
    std::string out;
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
    }
    return out;
}

UploadForm form(const std::string& name, const std::string& content) {
    UploadForm f;
    f.name = name;
    f.file_name = name + ".sho";
    f.content = content;
    return f;
}

std::string report_of(int i) {
    return "trouble number " + std::to_string(i);
}

}  // namespace

// Requests that need the records answer 503 while the database is down and succeed again once it
// is back, with the same service process; nothing of a refused upload is kept.
TEST(ServiceFaults, TheDatabaseStoppedAndStartedAgain) {
    VIMBREL_REQUIRE_POSTGRES();
    PostgresServer db;
    TempDir data;
    Service svc(data.path(), {"--database", db.create_database()});
    ASSERT_TRUE(svc.running());
    EXPECT_EQ(svc.upload(form("before", "<vimbrel/>")).status, 200);
    EXPECT_EQ(svc.get("/healthz").status, 200);

    db.stop();
    const auto files = files_under(data.path() + "/users");
    EXPECT_EQ(svc.upload(form("during", "<vimbrel/>")).status, 503);
    EXPECT_EQ(svc.post_form("/vimbrel/users/report.php", {{"Bug", report_of(1)}}).status, 503);
    const HttpAnswer health = svc.get("/healthz");
    EXPECT_EQ(health.status, 503);
    EXPECT_NE(health.body.find("\"database\":\"unreachable\""), std::string::npos) << health.body;
    EXPECT_EQ(svc.get("/vimbrel/admob/admob.html").status, 200) << "pages need no database";
    EXPECT_EQ(files_under(data.path() + "/users"), files);

    db.start();
    int status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        status = svc.upload(form("after", "<vimbrel/>")).status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, 200);
    EXPECT_EQ(svc.post_form("/vimbrel/users/report.php", {{"Bug", report_of(2)}}).status, 200);
    EXPECT_EQ(svc.get("/healthz").status, 200);
    EXPECT_TRUE(svc.running());
}

// An upload at 1 KB/s holds one connection; everyone else is served meanwhile. A SIGTERM during
// it stops new connections, lets it finish and store its file, then ends the process with 0.
TEST(ServiceFaults, ASlowUploadIsServedBesideOthersAndFinishesThroughAStop) {
    TempDir data;
    const std::string log = data.path() + "/../" + "access-" + std::to_string(getpid()) + ".log";
    Service svc(data.path(), {}, logging_to(log));
    ASSERT_TRUE(svc.running());
    const std::string content(5 * 1024, 'x');
    const std::string request = upload_request(form("slow", content));
    const int fd = connect_from("127.0.0.1", svc.port());
    ASSERT_GE(fd, 0);
    auto upload = std::async(std::launch::async, [&] {
        const std::size_t head = request.size() - content.size() - 64;
        send_all(fd, request.substr(0, head));
        for (std::size_t at = head; at < request.size(); at += 128) {
            std::this_thread::sleep_for(std::chrono::milliseconds(125));
            if (!send_all(fd, request.substr(at, 128))) return std::string("send failed");
        }
        return read_until_closed(fd, 30);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(svc.get("/vimbrel/admob/admob.html").status, 200);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(kill(svc.pid(), SIGTERM), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(connect_from("127.0.0.1", svc.port()), -1) << "accepting after SIGTERM";
    const std::string answer = upload.get();
    close(fd);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
    int status = -1;
    for (int i = 0; i < 100 && waitpid(svc.pid(), &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(read_file(data.path() + "/users/indexed/A/N/ann__example.com/slow/slow.sho") ==
                content);

    const std::string lines = read_file(log);
    std::remove(log.c_str());
    EXPECT_NE(lines.find("access method=\"POST\" path=\"/vimbrel/users/upload.php\" status=200"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("access method=\"GET\" path=\"/vimbrel/admob/admob.html\" "
                         "status=200 bytes="),
              std::string::npos)
        << lines;
}

// 500 connections from one address, opened and left idle: the address's share is held, the
// rest turned away at once, and a client from another address is answered meanwhile. A request
// with a megabyte of headers is refused without being read whole.
TEST(ServiceFaults, IdleConnectionsAndHugeHeadersLeaveOthersServed) {
    TempDir data;
    Service svc(data.path());
    ASSERT_TRUE(svc.running());
    std::vector<int> idle;
    for (int i = 0; i < 500; ++i) {
        const int fd = connect_from("127.0.0.2", svc.port());
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    EXPECT_EQ(svc.get("/vimbrel/admob/admob.html").status, 200);

    const int fd = connect_from("127.0.0.1", svc.port());
    std::string head = "GET /vimbrel/admob/admob.html HTTP/1.1\r\nHost: x\r\n";
    while (head.size() < (1u << 20)) head += "X-Filler: " + std::string(1000, 'h') + "\r\n";
    send_all(fd, head + "\r\n");
    EXPECT_EQ(read_until_closed(fd, 10).substr(0, 12), "HTTP/1.1 431");
    close(fd);
    EXPECT_EQ(svc.get("/vimbrel/admob/admob.html").status, 200);
    for (int c : idle) close(c);
}

// A data folder that takes no write (here its temporary folder replaced by a file) fails the
// health check, and passes again once it is back.
TEST(ServiceFaults, TheHealthCheckNamesADataFolderThatTakesNoWrite) {
    TempDir data;
    Service svc(data.path());
    ASSERT_TRUE(svc.running());
    EXPECT_EQ(svc.get("/healthz").body,
              "{\"status\":\"ok\",\"database\":\"ok\",\"data\":\"ok\"}\n");
    const std::string tmp = data.path() + "/tmp";
    std::filesystem::remove_all(tmp);
    std::ofstream(tmp) << "not a folder";
    const HttpAnswer a = svc.get("/healthz");
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.body, "{\"status\":\"failing\",\"database\":\"ok\",\"data\":\"not writable\"}\n");
    std::filesystem::remove(tmp);
    std::filesystem::create_directory(tmp);
    EXPECT_EQ(svc.get("/healthz").status, 200);
}
