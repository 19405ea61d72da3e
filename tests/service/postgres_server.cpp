/*
 * Runs a throwaway PostgreSQL cluster as a child process and creates databases in it. The
 * constructor finds the binaries, makes a folder, lets initdb finish there and starts the server,
 * returning once a ping succeeds. Both programs go through one fork-and-exec helper and log into
 * that folder, and the logs supply the text of the exceptions. pid_ carries the state: positive
 * while there is a child to stop and reap, -1 otherwise, so start() and stop() can alternate.
 * Data, logs and socket share the folder, so it is removed only after the server has been stopped.
 */
#include "postgres_server.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace vimbrel::test {
namespace {

// Used as user id and as group id, both for the folder's owner and for the child's change of user.
constexpr uid_t kNobody = 65534;
constexpr const char* kUser = "vimbrel";

bool has_server(const fs::path& dir) {
    return access((dir / "initdb").c_str(), X_OK) == 0 &&
           access((dir / "postgres").c_str(), X_OK) == 0;
}

// Starts `argv` with stdout and stderr appended to `log`, as `nobody` when we are root. The child
// gets SIGQUIT (the server's immediate stop) if this test program dies first, so no server
// outlives its test.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Taken before the fork, so the child has a value to compare getppid() with.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid > 0) return pid;
    // Appending keeps the output of earlier runs when a stopped server is started again on the
    // same log.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    // The groups are dropped first, because after setuid the process no longer has the right to
    // change them. Failures leave through _exit, which skips the static destructors inherited from
    // the test program, such as that of the server in shared().
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
        _exit(126);
    }
    // After the change of user, which would clear it.
    prctl(PR_SET_PDEATHSIG, SIGQUIT);
    // If the parent died before prctl took effect, no signal will ever come; a changed parent id
    // reveals that case.
    if (getppid() != parent) _exit(125);
    setenv("LC_ALL", "C", 1);
    execv(args[0], args.data());
    _exit(127);
}

// Blocks until the child ends and reaps it. A death by signal is reported as a shell does:
// SIGKILL, number 9, gives 128 + 9 = 137.
int wait_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits up to `timeout` for the child to end; true when it did.
bool wait_for(pid_t pid, std::chrono::milliseconds timeout) {
    // Polls every 10 ms. A true result means the child has been reaped, so its pid must not be
    // signalled or waited for again; its exit status is dropped. After false the child is still
    // the caller's to end.
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Escapes a value for a libpq connection string, where a backslash protects quotes and
// backslashes: it's becomes it\'s. The caller adds the surrounding quotes.
std::string quoted(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string PostgresServer::binaries() {
    if (const char* env = std::getenv("VIMBREL_PG_BIN"); env && has_server(env)) return env;
    // Version 15 wins over a newer one that is also installed; the search below runs only without
    // it.
    if (has_server("/usr/lib/postgresql/15/bin")) return "/usr/lib/postgresql/15/bin";
    std::vector<fs::path> found;
    // With the error code a missing folder yields an empty loop instead of an exception, and so
    // the empty result.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        if (has_server(e.path() / "bin")) found.push_back(e.path() / "bin");
    }
    if (found.empty()) return {};
    // Sorts by the version folder above bin, as a number: 16 comes before 9, which a comparison of
    // text would reverse.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return std::atoi(a.parent_path().filename().c_str()) >
               std::atoi(b.parent_path().filename().c_str());
    });
    return found.front();
}

std::string PostgresServer::missing_message() {
    return "PostgreSQL server binaries (initdb, postgres) not found in /usr/lib/postgresql/*/bin "
           "or VIMBREL_PG_BIN: scripts/setup installs them (Debian package postgresql)";
}

PostgresServer& PostgresServer::shared() {
    // Built on the first call, under the language's lock for local statics. If the constructor
    // throws, the next call tries again.
    static PostgresServer server;
    return server;
}

PostgresServer::PostgresServer() : bin_(binaries()) {
    if (bin_.empty()) throw std::runtime_error(missing_message());
    // Under /tmp, not TMPDIR: the socket's path must stay within the 107 bytes of sun_path.
    char tmpl[] = "/tmp/vimbrel-pg-XXXXXX";
    // mkdtemp writes the final name into tmpl, which is why that is an array and not a pointer to
    // a literal.
    if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make a folder for PostgreSQL");
    folder_ = tmpl;
    data_ = folder_ + "/data";
    // The folder belongs to root at this point, and initdb, running as nobody, must be able to
    // create the data folder inside it.
    if (geteuid() == 0 && chown(folder_.c_str(), kNobody, kNobody) != 0) {
        throw std::runtime_error("cannot hand " + folder_ + " to nobody");
    }
    const pid_t init = spawn({bin_ + "/initdb", "-D", data_, "-U", kUser, "--auth=trust",
                              "--encoding=UTF8", "--locale=C", "--no-sync"},
                             folder_ + "/initdb.log");
    if (!wait_for(init, std::chrono::seconds(120))) {
        kill(init, SIGKILL);
        wait_exit(init);
        throw std::runtime_error("initdb did not finish in 120 s");
    }
    std::ifstream in(folder_ + "/initdb.log");
    std::stringstream text;
    text << in.rdbuf();
    // wait_for drops the exit status, so success is judged by the version file that initdb writes
    // into a cluster.
    if (!fs::exists(data_ + "/PG_VERSION")) {
        throw std::runtime_error("initdb failed:\n" + text.str());
    }
    start();
}

PostgresServer::~PostgresServer() {
    // An exception leaving a destructor would end the test program.
    try {
        stop();
    } catch (...) {
    }
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
}

void PostgresServer::start() {
    if (pid_ > 0) return;
    // Durability is of no use to a test database; the connection limit leaves room for several
    // service processes with their pools.
    pid_ = spawn({bin_ + "/postgres", "-D", data_, "-k", folder_, "-c", "listen_addresses=", "-c",
                  "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off", "-c",
                  "max_connections=300", "-c", "shared_buffers=32MB"},
                 folder_ + "/server.log");
    wait_ready();
}

void PostgresServer::stop() {
    if (pid_ <= 0) return;
    // Escalates from SIGINT (fast shutdown) after 30 s to SIGQUIT (immediate), and after 5 s more
    // to SIGKILL, which cannot be caught, so the last wait needs no limit.
    kill(pid_, SIGINT);
    if (!wait_for(pid_, std::chrono::seconds(30))) {
        kill(pid_, SIGQUIT);
        if (!wait_for(pid_, std::chrono::seconds(5))) {
            kill(pid_, SIGKILL);
            wait_exit(pid_);
        }
    }
    pid_ = -1;
}

void PostgresServer::wait_ready() {
    const std::string info = conninfo("postgres");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        // Notices a server that died at once, for instance over a bad setting, without using up
        // the 60 s. This call has reaped it, so pid_ is cleared to keep stop() from signalling a
        // stale pid.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("PostgreSQL ended at start:\n" + log());
        }
        if (PQping(info.c_str()) == PQPING_OK) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("PostgreSQL did not accept connections in 60 s:\n" + log());
}

std::string PostgresServer::create_database() {
    // The counter gives test_1, test_2 and so on. A number is used up even when creation fails,
    // and the name needs no quoting in SQL.
    const std::string name = "test_" + std::to_string(++databases_);
    PGconn* conn = PQconnectdb(conninfo("postgres").c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
        // The text belongs to the connection, so it is copied before PQfinish, which is due even
        // after a failed connect.
        error = PQerrorMessage(conn);
    } else {
        PGresult* r = PQexec(conn, ("CREATE DATABASE " + name).c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQresultErrorMessage(r);
        PQclear(r);
    }
    PQfinish(conn);
    if (!error.empty()) throw std::runtime_error("CREATE DATABASE failed: " + error);
    return url(name);
}

std::string PostgresServer::url(const std::string& database) const {
    // The socket folder goes in the query: a path has no place in the URL's host part.
    return "postgresql:///" + database + "?host=" + folder_ + "&user=" + kUser;
}

std::string PostgresServer::conninfo(const std::string& database) const {
    // libpq takes a host that begins with a slash as the folder of a unix socket.
    return "host='" + quoted(folder_) + "' dbname='" + quoted(database) + "' user=" + kUser +
           " connect_timeout=5";
}

// Covers every start of this server so far; empty when the log cannot be opened.
std::string PostgresServer::log() const {
    std::ifstream in(folder_ + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace vimbrel::test
