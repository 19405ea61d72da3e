// Render jobs: each uploaded version of a slideshow is made into an MP4 once, by the render
// tool in a child process with a time and a memory limit, and the viewer page plays it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/context.h"

namespace vimbrel::service {

struct RenderStatus {
    std::string state;  // "queued", "running", "done", "failed"
    std::int64_t percent = 0;
    std::string message;
    std::string video_path;  // with "done": the MP4's address on this service
};

class RenderQueue {
  public:
    explicit RenderQueue(Context& ctx);
    ~RenderQueue();
    void start();
    void stop();

    // The state of the show's current version, queueing its render when it has none.
    RenderStatus status(const std::string& user_dir, const std::string& show_name,
                        const std::string& fcd_name);
    // The preview picture of the newest rendered version, or empty.
    std::string poster(const std::string& user_dir, const std::string& show_name);

  private:
    void work(int n);
    std::int64_t lease_ms() const;
    bool run_job(const RenderJob& job, const std::string& worker);

    Context& ctx_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
};

}  // namespace vimbrel::service
