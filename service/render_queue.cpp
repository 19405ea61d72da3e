// A render job plays the uploaded show through the render tool, in a child process of its own
// with a wall-clock and an address-space limit, from a sandbox folder (render_sandbox.h).
#include "service/render_queue.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "service/files.h"
#include "service/names.h"
#include "service/render_sandbox.h"

namespace vimbrel::service {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string render_tool(const Settings& s) {
    if (!s.render_tool.empty()) return s.render_tool;
    // Beside this program when installed, else the build tree's.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& p : {self.parent_path() / "vimbrel-render",
                                  self.parent_path().parent_path() / "tools" / "vimbrel-render"})
            if (::access(p.c_str(), X_OK) == 0) return p.string();
    }
    return VIMBREL_DEFAULT_RENDER;
}

// What earlier attempts at the same job left when their worker died: their sandboxes.
void remove_leftovers(const RenderJob& job, const std::string& tmp_dir) {
    const std::string prefix = "render-" + job.id + "-";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp_dir, ec)) {
        if (e.path().filename().string().starts_with(prefix)) fs::remove_all(e.path(), ec);
    }
}

struct ChildResult {
    bool ok = false;
    std::string message;
    long peak_kb = 0;  // the child's peak resident memory
};

}  // namespace

RenderQueue::RenderQueue(Context& ctx) : ctx_(ctx) {}

std::int64_t RenderQueue::lease_ms() const {
    return std::int64_t(ctx_.settings.lease_seconds) * 1000;
}

RenderQueue::~RenderQueue() {
    stop();
}

void RenderQueue::start() {
    for (int i = 0; i < ctx_.settings.render_workers; ++i)
        workers_.emplace_back([this, i] { work(i); });
}

void RenderQueue::stop() {
    stopping_ = true;
    wake_.notify_all();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
}

static std::string render_folder(const std::string& user_dir, const std::string& show) {
    return show_folder(user_dir, show);
}

RenderStatus RenderQueue::status(const std::string& user_dir, const std::string& show_name,
                                 const std::string&) {
    const std::int64_t version = ctx_.records.show_version(user_dir, show_name).value_or(0);
    auto job = ctx_.records.render_job(user_dir, show_name, version);
    if (!job) {
        job = ctx_.records.queue_render(user_dir, show_name, version);
        wake_.notify_all();
    }
    RenderStatus s{job->state, job->percent, job->message, ""};
    if (job->state == "done")
        s.video_path = "/vimbrel/renders/" + render_folder(user_dir, show_name) + "/v" +
                       std::to_string(version) + ".mp4";
    return s;
}

std::string RenderQueue::poster(const std::string& user_dir, const std::string& show_name) {
    const auto job = ctx_.records.latest_done_job(user_dir, show_name);
    if (!job) return {};
    const std::string path = ctx_.renders_dir + "/" + render_folder(user_dir, show_name) + "/v" +
                             std::to_string(job->version) + ".png";
    return ::access(path.c_str(), R_OK) == 0 ? path : std::string();
}

void RenderQueue::work(int n) {
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    const std::string worker =
        std::string(host) + ":" + std::to_string(::getpid()) + ":" + std::to_string(n);
    while (!stopping_) {
        std::optional<RenderJob> job;
        try {
            job = ctx_.records.claim_render(worker, lease_ms());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vimbrel-service: render queue: %s\n", e.what());
        }
        if (job) {
            run_job(*job, worker);
            continue;
        }
        // Woken by a new job of this process; other processes' jobs are seen within a second.
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::seconds(1));
    }
}

namespace {

// Runs `argv` with the limits, reporting each "progress percent=P" line and, between them, the
// last per cent again every `beat` (the job's lease is renewed on each); stops it at the time
// limit, when `stopping` is set, or when `on_percent` answers false (the job was lost).
ChildResult run_child(const std::vector<std::string>& argv, int seconds, int memory_mb,
                      const std::atomic<bool>& stopping,
                      const std::function<bool(std::int64_t)>& on_percent,
                      std::chrono::milliseconds beat = std::chrono::seconds(1)) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return {false, "cannot start the render"};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(err[0]);
        ::close(err[1]);
        return {false, "cannot start the render"};
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        // A worker killed outright takes its render with it; the job goes to another worker.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(err[1], 2);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        rlimit mem{rlim_t(memory_mb) << 20, rlim_t(memory_mb) << 20};
        ::setrlimit(RLIMIT_AS, &mem);
        // Processor time for every core the render may keep busy (the encoder's threads and
        // the pictures decoded ahead) for its whole time; the wall clock limit is the real one.
        const rlim_t cores = std::max<rlim_t>(4, std::thread::hardware_concurrency());
        rlimit cpu{rlim_t(seconds) * cores, rlim_t(seconds) * cores + 5};
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(err[1]);
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    std::string pending, last_line;
    bool timed_out = false, stopped = false, killed = false, lost = false;
    std::int64_t percent = 0;
    auto next_beat = Clock::now() + beat;
    for (;;) {
        if (Clock::now() >= next_beat && !lost) {
            next_beat = Clock::now() + beat;
            if (!on_percent(percent)) {
                // Another worker holds the job now: this render is of no use.
                lost = true;
                ::kill(-pid, SIGKILL);
            }
        }
        // SIGTERM lets the tool remove its partial file; SIGKILL follows when it does not end.
        if (Clock::now() > deadline && !timed_out) {
            timed_out = true;
            ::kill(-pid, SIGTERM);
        }
        if (stopping && !stopped) {
            stopped = true;
            ::kill(-pid, SIGTERM);
        }
        if ((timed_out || stopped) && !killed &&
            Clock::now() > deadline + std::chrono::seconds(5)) {
            killed = true;
            ::kill(-pid, SIGKILL);
        }
        pollfd p{err[0], POLLIN, 0};
        if (::poll(&p, 1, 250) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(err[0], buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, std::size_t(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line.starts_with("progress percent=")) {
                percent = std::int64_t(std::atof(line.c_str() + 17));
                if (!lost && !on_percent(percent)) {
                    lost = true;
                    ::kill(-pid, SIGKILL);
                }
            } else if (!line.empty() && line.size() < 500) {
                last_line = line;
            }
        }
    }
    ::close(err[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const long peak_kb = usage.ru_maxrss;
    if (lost) return {false, "the job went to another worker", peak_kb};
    if (timed_out)
        return {false, "the render took longer than " + std::to_string(seconds) + " s", peak_kb};
    if (stopped) return {false, "the service stopped during the render", peak_kb};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, "", peak_kb};
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return {false,
                "the render took longer than " + std::to_string(seconds) +
                    " s of processor time on every core",
                peak_kb};
    if (WIFSIGNALED(status))
        return {false, "the render was killed (signal " + std::to_string(WTERMSIG(status)) + ")",
                peak_kb};
    return {false, last_line.empty() ? "the render failed" : last_line, peak_kb};
}

}  // namespace

bool RenderQueue::run_job(const RenderJob& job, const std::string& worker) {
    const std::string folder = ctx_.users_dir + "/" + show_folder(job.user_dir, job.show_name);
    const std::string out_dir = ctx_.renders_dir + "/" + render_folder(job.user_dir, job.show_name);
    // Unique per attempt: the data folder may be shared with workers on other machines.
    remove_leftovers(job, ctx_.tmp_dir);
    const std::string sandbox = ctx_.tmp_dir + "/render-" + job.id + "-" + random_id();
    const std::string base = out_dir + "/v" + std::to_string(job.version);
    const auto started = Clock::now();
    // One line per attempt and one per outcome: the render log that operators (and the tests)
    // count renders by.
    std::fprintf(stderr, "vimbrel-service: render start job=%s show=%s/%s v=%lld worker=%s\n",
                 job.id.c_str(), job.user_dir.c_str(), job.show_name.c_str(),
                 static_cast<long long>(job.version), worker.c_str());
    std::string doc, error;
    ChildResult result;
    if (!make_dirs(out_dir)) {
        result = {false, "cannot make the renders folder"};
    } else if (!prepare_sandbox(folder, job.show_name + ".sho", sandbox, doc, error)) {
        result = {false, error};
    } else {
        const std::string tool = render_tool(ctx_.settings);
        const Settings& s = ctx_.settings;
        // Renews the lease; false once another worker holds the job. A database that does not
        // answer for a moment is no reason to stop.
        auto renew = [&](std::int64_t percent) {
            try {
                return ctx_.records.update_render(
                    job.id, worker, std::min<std::int64_t>(percent, 99), now_ms() + lease_ms());
            } catch (const std::exception&) {
                return true;
            }
        };
        const auto beat = std::chrono::milliseconds(lease_ms() / 4);
        result =
            run_child({tool, doc, "--storage", sandbox, "--output", base + ".mp4", "--progress"},
                      s.render_seconds, s.render_memory_mb, stopping_, renew, beat);
    }
    std::error_code ec;
    // Earlier versions of the show are no longer shown, and a killed render may leave its
    // hidden partial file.
    for (const auto& e : fs::directory_iterator(out_dir, ec)) {
        const std::string n = e.path().filename().string();
        if ((result.ok && n.size() > 1 && n[0] == 'v' && std::atoll(n.c_str() + 1) < job.version) ||
            (n.starts_with(".") && n.find(".v" + std::to_string(job.version) + ".") != n.npos))
            fs::remove(e.path(), ec);
    }
    bool recorded = false;
    try {
        // A render cut short by the service's own stop is taken up again at the next start.
        if (stopping_ && !result.ok) {
            fs::remove_all(sandbox, ec);
            ctx_.records.release_render(job.id);
            return false;
        }
        recorded = ctx_.records.finish_render(job.id, worker, result.ok, result.message);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vimbrel-service: render queue: %s\n", e.what());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::fprintf(stderr, "vimbrel-service: render %s job=%s seconds=%.1f peak_mb=%ld%s%s\n",
                 result.ok ? "done" : "failed", job.id.c_str(), seconds, result.peak_kb / 1024,
                 result.ok ? "" : " why=", result.ok ? "" : result.message.c_str());
    if (!recorded && result.ok)
        std::fprintf(stderr, "vimbrel-service: render job=%s: no longer this worker's\n",
                     job.id.c_str());
    // Then (the outcome logged first) the preview picture for link previews, the stage three
    // seconds in (after the first entry): the video plays without it, so the viewer does not wait
    // for it, and not having one is no failure.
    if (result.ok && recorded)
        run_child(
            {render_tool(ctx_.settings), doc, "--storage", sandbox, "--snapshot",
             "3=" + base + ".png", "--max-seconds", "3"},
            60, ctx_.settings.render_memory_mb, stopping_, [](std::int64_t) { return true; },
            std::chrono::milliseconds(lease_ms() / 4));
    fs::remove_all(sandbox, ec);
    return result.ok;
}

}  // namespace vimbrel::service
