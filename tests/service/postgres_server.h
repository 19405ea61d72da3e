// A private PostgreSQL server for one test program: a new cluster in a temporary folder that
// listens only on a unix socket inside it, so parallel tests never meet. It runs as the current
// user, or as `nobody` when that is root (the server refuses to run as root).
#pragma once

#include <sys/types.h>

#include <string>

namespace vimbrel::test {

class PostgresServer {
  public:
    // The folder of initdb and postgres (VIMBREL_PG_BIN, else the Debian locations, newest
    // first); empty when the server binaries are not installed.
    static std::string binaries();
    // The message a test skips with when binaries() is empty.
    static std::string missing_message();

    // One server for the whole test program, made on first use and stopped at its exit. Tests
    // that stop a server make their own.
    static PostgresServer& shared();

    // Makes the cluster and starts it; throws std::runtime_error (with the server's log) when
    // either fails. Stopping and removal happen in the destructor.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Starts a stopped server again on the same data; waits until it accepts connections.
    void start();
    // A fast shutdown: open sessions are ended and the socket goes away.
    void stop();
    bool running() const { return pid_ > 0; }

    // A new, empty database; returns its URL for `--database`.
    std::string create_database();
    std::string url(const std::string& database) const;
    // A libpq key/value connection string for `database`, for the tests' own connections.
    std::string conninfo(const std::string& database) const;
    const std::string& folder() const { return folder_; }
    std::string log() const;

  private:
    void wait_ready();

    std::string bin_, folder_, data_;
    pid_t pid_ = -1;
    int databases_ = 0;
};

}  // namespace vimbrel::test

// Skips the calling test when the server binaries are absent, with a message that says so.
#define VIMBREL_REQUIRE_POSTGRES()                                              \
    do {                                                                        \
        if (::vimbrel::test::PostgresServer::binaries().empty())                \
            GTEST_SKIP() << ::vimbrel::test::PostgresServer::missing_message(); \
    } while (0)
