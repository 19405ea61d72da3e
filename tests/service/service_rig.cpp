/*
 * Starts the service as a child process, learns its port from the first line it prints, and talks
 * to it over plain sockets. The request builders (get, upload, post_form) put together the full
 * text of a request and pass it to send_raw, which opens a new connection, sends the bytes
 * unchanged, reads until the other side closes and parses what came. They therefore ask for
 * Connection: close. Failures to start or connect show up as values, a port of -1 or a status of
 * 0, for the test to check. The helpers at the end encode form values and read back files.
 */
#include "service_rig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace vimbrel::test {

TempDir::TempDir() {
    std::string t = (fs::temp_directory_path() / "vimbrel-service-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so t holds the real name afterwards.
    if (!::mkdtemp(t.data())) std::abort();
    path_ = t;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

Service::Service(const std::string& data, const std::vector<std::string>& extra,
                 const std::vector<std::string>& wrapper) {
    // The wrapper's words come first, so its first word is the program that gets executed and the
    // service's command line becomes its arguments. The extra options go last.
    std::vector<std::string> args = wrapper;
    // Port 0 lets the kernel pick a free port, so the real one has to be read from the output.
    args.insert(args.end(), {VIMBREL_SERVICE, "--data", data, "--listen", "127.0.0.1:0",
                             "--render-tool", VIMBREL_RENDER});
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        // Only stdout goes into the pipe, so this message still reaches the test's own stderr. The
        // parent sees the pipe end without a line and leaves port_ at -1.
        std::perror("exec");
        ::_exit(127);
    }
    ::close(out[1]);
    // The first line names the port: "vimbrel-service: listening on http://127.0.0.1:PORT ...".
    std::string line;
    // Read byte by byte up to the line's end. The parent has closed its copy of the write end, so
    // a child that dies early ends the loop instead of blocking it.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const auto at = line.find("127.0.0.1:");
    if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 10);
}

Service::~Service() {
    stop();
}

void Service::stop() {
    // Makes a second call harmless, such as the destructor's after a test has stopped the service
    // itself.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Allows 100 rounds of 50 ms, about 5 s, for a graceful end before SIGKILL.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string Service::base() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

namespace {

// Returns a connected socket that the caller must close, or -1.
int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void send_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        // send may take just a part, hence the loop. MSG_NOSIGNAL turns a closed connection into
        // an error return, where SIGPIPE would kill the test program. The error is not reported,
        // so the caller can still read an answer sent before the close.
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return;
        p += k;
        n -= std::size_t(k);
    }
}

HttpAnswer parse_answer(const std::string& raw) {
    HttpAnswer a;
    const auto end = raw.find("\r\n\r\n");
    // "HTTP/1.1 200" is 12 characters long, with the status code at offset 9. Anything shorter, or
    // without the blank line after the headers, keeps status 0.
    if (raw.size() < 12 || end == std::string::npos) return a;
    a.status = std::atoi(raw.c_str() + 9);
    std::istringstream head(raw.substr(0, end));
    std::string line;
    // Drops the status line, so the loop sees header lines only.
    std::getline(head, line);
    while (std::getline(head, line)) {
        // getline splits at the line feed and leaves the carriage return behind.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Lower case lets tests look a header up whatever its spelling on the wire. Of repeated
        // headers the last one stays.
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        a.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    a.body = raw.substr(end + 4);
    // Cuts off bytes beyond the announced length; a body that arrived shorter stays short. Without
    // the header, everything up to the close counts as body.
    if (a.headers.count("content-length"))
        a.body = a.body.substr(0, std::stoull(a.headers["content-length"]));
    return a;
}

}  // namespace

HttpAnswer Service::send_raw(const std::string& raw) const {
    const int fd = connect_to(port_);
    if (fd < 0) return {};
    send_all(fd, raw.data(), raw.size());
    std::string in;
    char buf[65536];
    // Only a close or an error ends the loop, so a request that keeps the connection open waits
    // here until the service closes it.
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, std::size_t(n));
    }
    ::close(fd);
    return parse_answer(in);
}

void Service::send_cut(const std::string& raw, std::size_t cut) const {
    const int fd = connect_to(port_);
    if (fd < 0) return;
    // A cut beyond the end sends the whole request. No answer is read in either case.
    send_all(fd, raw.data(), std::min(cut, raw.size()));
    ::close(fd);
}

HttpAnswer Service::get(const std::string& target, const std::vector<std::string>& headers) const {
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    // Each entry is a whole header line without its line end, such as "Range: bytes=0-9"; the
    // blank line that ends the head is added below.
    for (const auto& h : headers) req += h + "\r\n";
    return send_raw(req + "\r\n");
}

std::string upload_request(const UploadForm& f) {
    // Delimiters in the body put two more dashes in front of this, and the last one has two behind
    // it as well. File content must not contain such a delimiter.
    const std::string b = "----vimbrelTestBoundary7MA4YWxk";
    std::string body;
    // Names and values go in unescaped, so a test can place any bytes in them.
    auto field = [&](const std::string& name, const std::string& value) {
        body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                value + "\r\n";
    };
    field("todayDate", f.today);
    field("Name", f.name);
    field("Email", f.email);
    field("FType", f.ftype);
    // An empty key leaves the whole part out, which differs from sending it with an empty value.
    if (!f.key.empty()) field("Key", f.key);
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"" +
            f.file_name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + f.content +
            "\r\n--" + b + "--\r\n";
    return "POST /vimbrel/users/upload.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: multipart/form-data; boundary=" +
           b + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

HttpAnswer Service::upload(const UploadForm& f) const {
    return send_raw(upload_request(f));
}

std::string url_encode(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes from 0x80 up positive, as isalnum and the table index need. A
    // slash, 0x2F, becomes %2F, and a space becomes %20, not a plus sign.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

HttpAnswer Service::post_form(const std::string& path, const std::vector<FormField>& fields) const {
    // Joins the pairs with an ampersand between them: a=1 and b="x y" give a=1&b=x%20y. An empty
    // list sends an empty body with length 0.
    std::string body;
    for (const auto& f : fields)
        body += (body.empty() ? "" : "&") + url_encode(f.name) + "=" + url_encode(f.value);
    return send_raw("POST " + path +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::vector<std::string> files_under(const std::string& dir) {
    std::vector<std::string> out;
    // A missing folder gives an empty list, and an error on the way ends the walk with the names
    // found so far.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), dir).string());
    // Directory order is unspecified; sorting lets tests compare the list directly.
    std::sort(out.begin(), out.end());
    return out;
}

// An unreadable file gives the same empty string as an empty one. Binary mode keeps the bytes as
// stored.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace vimbrel::test
