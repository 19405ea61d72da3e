#include "guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <thread>

namespace vimbrel::service {
namespace {

using Clock = std::chrono::steady_clock;

std::string address_of(socket_t sock, bool peer, int* port = nullptr) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    if ((peer ? getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
              : getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len)) != 0) {
        return "?";
    }
    char text[INET6_ADDRSTRLEN] = "?";
    int p = 0;
    if (addr.ss_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text));
        p = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text));
        p = ntohs(a->sin6_port);
    }
    if (port) *port = p;
    return text;
}

// Waits until `sock` can be read or written, at most until `deadline`; false on timeout.
bool wait_for(socket_t sock, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{sock, events, 0};
        const int n = poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100000)));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Every connection gets a thread at once while fewer than `max` run; the rest wait in order.
class ConnectionThreads : public httplib::TaskQueue {
  public:
    explicit ConnectionThreads(int max) : max_(max) {}

    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        if (running_ >= max_) {
            waiting_.push_back(std::move(fn));
            return;
        }
        ++running_;
        std::thread([this, fn = std::move(fn)]() mutable { run(std::move(fn)); }).detach();
    }

    // Waits for every connection to end.
    void shutdown() override {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return running_ == 0 && waiting_.empty(); });
    }

  private:
    void run(std::function<void()> fn) {
        for (;;) {
            fn();
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                --running_;
                // Notified under the lock: shutdown() may destroy this queue once it sees zero.
                idle_.notify_all();
                return;
            }
            fn = std::move(waiting_.front());
            waiting_.pop_front();
        }
    }

    const int max_;
    int running_ = 0;
    std::deque<std::function<void()>> waiting_;
    std::mutex mutex_;
    std::condition_variable idle_;
};

// The socket as httplib's request parser reads it. It counts what one request sends before the
// blank line that ends its headers, and refuses with 431 past the limit or the time allowed,
// without keeping the excess; it counts the bytes sent for the access log.
class GuardedStream : public httplib::Stream {
  public:
    GuardedStream(socket_t sock, const ConnectionLimits& limits, time_t read_s, time_t write_s)
        : sock_(sock), limits_(limits), read_timeout_(read_s), write_timeout_(write_s) {}

    void begin_request() {
        in_headers_ = true;
        header_count_ = 0;
        lines_ = 0;
        line_length_ = 0;
        sent_ = 0;
        start_ = Clock::now();
        header_deadline_ = start_ + limits_.header_time;
    }

    bool is_readable() const override {
        return pos_ < len_ || wait_for(sock_, POLLIN, Clock::now() + read_timeout_);
    }
    bool is_writable() const override {
        return wait_for(sock_, POLLOUT, Clock::now() + write_timeout_);
    }

    ssize_t read(char* ptr, size_t size) override {
        if (refused_) return -1;
        if (pos_ == len_) {
            auto deadline = Clock::now() + read_timeout_;
            if (in_headers_ && header_deadline_ < deadline) deadline = header_deadline_;
            if (!wait_for(sock_, POLLIN, deadline)) {
                if (in_headers_ && header_count_ > 0 && Clock::now() >= header_deadline_) {
                    refuse();
                }
                return -1;
            }
            // Headers come in small reads; a body in large ones (httplib asks for 4 KiB at a
            // time, and as many receive calls as that cost a large upload half its speed).
            const ssize_t n = recv(sock_, buffer_.get(), in_headers_ ? 8192 : BODY_READ_BYTES, 0);
            if (n <= 0) return n;
            pos_ = 0;
            len_ = static_cast<size_t>(n);
        }
        size_t n = std::min(size, len_ - pos_);
        if (in_headers_) {
            // Hand out no byte past the empty line that ends the headers, so the count stops
            // exactly there.
            size_t i = 0;
            while (i < n && in_headers_) {
                const char c = buffer_[pos_ + i++];
                if (c == '\n') {
                    if (line_length_ == 0 && lines_ > 0) in_headers_ = false;
                    ++lines_;
                    line_length_ = 0;
                } else if (c != '\r') {
                    ++line_length_;
                }
            }
            n = i;
            header_count_ += n;
            if (in_headers_ && header_count_ > limits_.header_bytes) {
                refuse();
                return -1;
            }
        }
        std::memcpy(ptr, buffer_.get() + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (refused_) return static_cast<ssize_t>(size);  // httplib's own error answer: dropped
        return send_all(ptr, size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = address_of(sock_, true, &port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = address_of(sock_, false, &port);
    }
    socket_t socket() const override { return sock_; }

    bool refused() const { return refused_; }
    // Bytes of the next request already read from the socket (a pipelining client).
    bool buffered() const { return pos_ < len_; }
    std::size_t sent() const { return sent_; }
    double elapsed_ms() const {
        return std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    }

    // Writes a whole answer of our own, outside httplib.
    void answer(int status, const char* reason, const std::string& body) {
        const std::string text =
            "HTTP/1.1 " + std::to_string(status) + " " + reason +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        send_all(text.data(), text.size());
    }

  private:
    ssize_t send_all(const char* ptr, size_t size) {
        size_t done = 0;
        while (done < size) {
            if (!wait_for(sock_, POLLOUT, Clock::now() + write_timeout_)) return -1;
            const ssize_t n = send(sock_, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;
            done += static_cast<size_t>(n);
        }
        sent_ += done;
        return static_cast<ssize_t>(done);
    }

    void refuse() {
        answer(431, "Request Header Fields Too Large", "request headers too large or too slow\n");
        refused_ = true;
    }

    socket_t sock_;
    const ConnectionLimits& limits_;
    std::chrono::seconds read_timeout_, write_timeout_;
    static constexpr size_t BODY_READ_BYTES = 256 * 1024;
    std::unique_ptr<char[]> buffer_{new char[BODY_READ_BYTES]};
    size_t pos_ = 0, len_ = 0;
    bool in_headers_ = true, refused_ = false;
    std::size_t header_count_ = 0, sent_ = 0;
    std::size_t lines_ = 0, line_length_ = 0;  // of the request's head so far
    Clock::time_point start_, header_deadline_;
};

thread_local GuardedStream* current_stream = nullptr;

// After an answer sent before the request was read whole: stop writing, then read and drop what
// the client still sends for up to `wait`, so that it reads the answer instead of a reset.
void linger_close(socket_t sock, std::chrono::milliseconds wait) {
    shutdown(sock, SHUT_WR);
    const auto until = Clock::now() + wait;
    char sink[16384];
    std::size_t dropped = 0;
    while (dropped < (8u << 20)) {
        const ssize_t n = recv(sock, sink, sizeof(sink), MSG_DONTWAIT);
        if (n > 0) {
            dropped += static_cast<size_t>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
                   !wait_for(sock, POLLIN, until)) {
            break;
        }
    }
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

std::string access_log_line(const AccessRecord& r) {
    char ms[32];
    std::snprintf(ms, sizeof(ms), "%.1f", r.ms);
    return "access method=" + quoted(r.method) + " path=" + quoted(r.path) +
           " status=" + std::to_string(r.status) + " bytes=" + std::to_string(r.bytes) +
           " ms=" + ms + " addr=" + r.address;
}

GuardedServer::GuardedServer(ConnectionLimits limits, AccessLog log)
    : limits_(limits), log_(std::move(log)) {
    if (!log_) {
        log_ = [](const AccessRecord& r) {
            const std::string line = access_log_line(r) + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
        };
    }
    new_task_queue = [this] { return new ConnectionThreads(limits_.threads); };
    set_keep_alive_max_count(static_cast<size_t>(limits_.keep_alive_requests));
    set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        GuardedStream* s = current_stream;
        if (s && s->refused()) return;  // logged as the 431 it was
        log_({req.method, req.path, req.remote_addr, res.status, s ? s->sent() : res.body.size(),
              s ? s->elapsed_ms() : 0});
    });
}

GuardedServer::~GuardedServer() = default;

int GuardedServer::bind(const std::string& host, int port) {
    int bound = port;
    if (port == 0) {
        bound = bind_to_any_port(host);
    } else if (!bind_to_port(host, port)) {
        return -1;
    }
    // httplib listens with a backlog of 5, which drops connections under a burst of clients.
    if (bound > 0) ::listen(svr_sock_, SOMAXCONN);
    return bound;
}

void GuardedServer::stop_gracefully() {
    stop();
}

bool GuardedServer::admit(const std::string& address) {
    std::lock_guard lock(mutex_);
    int& n = per_address_[address];
    if (n >= limits_.per_address) {
        if (n == 0) per_address_.erase(address);
        return false;
    }
    ++n;
    return true;
}

void GuardedServer::release(const std::string& address) {
    std::lock_guard lock(mutex_);
    if (--per_address_[address] <= 0) per_address_.erase(address);
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    const std::string address = address_of(sock, true);
    GuardedStream stream(sock, limits_, read_timeout_sec_, write_timeout_sec_);
    if (!admit(address)) {
        stream.begin_request();
        stream.answer(429, "Too Many Requests", "too many connections from your address\n");
        log_({"-", "-", address, 429, stream.sent(), stream.elapsed_ms()});
        // No wait: a client over its share must not hold a thread for long.
        linger_close(sock, std::chrono::milliseconds(0));
        ::close(sock);
        return false;
    }
    ++open_;
    current_stream = &stream;
    int left = limits_.keep_alive_requests;
    bool ok = true;
    while (left-- > 0) {
        // A kept-alive connection waits for its next request in short steps, so that a stop
        // closes it at once.
        const auto idle_until = Clock::now() + limits_.idle_time;
        bool readable = stream.buffered();
        while (!stream.buffered() && svr_sock_ != INVALID_SOCKET && Clock::now() < idle_until) {
            if (wait_for(sock, POLLIN,
                         std::min(idle_until, Clock::now() + std::chrono::milliseconds(200)))) {
                readable = true;
                break;
            }
        }
        if (!readable) break;
        stream.begin_request();
        bool closed = false;
        const bool last = left == 0 || svr_sock_ == INVALID_SOCKET;
        ok = process_request(stream, last, closed, nullptr);
        if (stream.refused()) {
            log_({"-", "-", address, 431, stream.sent(), stream.elapsed_ms()});
            linger_close(sock, std::chrono::seconds(1));
            break;
        }
        if (!ok || closed || last) break;
    }
    current_stream = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    release(address);
    --open_;
    return ok;
}

}  // namespace vimbrel::service
