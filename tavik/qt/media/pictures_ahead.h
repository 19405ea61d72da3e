// Pictures decoded ahead of the engine's loads. The engine tells the host which pictures its show
// will load, in order (Host::plan_images); the next `depth` of them past the last one loaded are
// read and decoded on threads of their own, so the load that comes for one finds it decoded, or
// being decoded, instead of starting from the file while the show waits. At most `depth`
// pictures are held this way. Only local files are read ahead; everything else loads as usual.
#pragma once

#include <QString>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavik/host.h"
#include "tavik/qt/media/qt_image.h"

namespace tavik::qt {

class PicturesAhead {
  public:
    // A decode under way or done, as decode_image() of the file's bytes gives it.
    class Job {
      public:
        // Runs `fn` once with the result: at once when it is ready, else on the decoding thread
        // when it is.
        void when_done(std::function<void(DecodedImage)> fn);
        void finish(DecodedImage result);
        bool done() const;
        // Returns once finish() has run, or after `limit` in any case (a decode dropped before
        // it began never finishes).
        void wait(std::chrono::milliseconds limit) const;

      private:
        mutable std::mutex mutex_;
        mutable std::condition_variable finished_;
        bool done_ = false;
        DecodedImage result_;
        std::function<void(DecodedImage)> waiter_;
    };
    using JobPtr = std::shared_ptr<Job>;

    // Holds `depth` pictures, decoded by `threads` threads. `local_file` gives the file an
    // address is read from; empty when it is not read ahead.
    PicturesAhead(int depth, int threads, std::function<QString(const std::string&)> local_file);
    ~PicturesAhead();  // waits for the decodes under way
    PicturesAhead(const PicturesAhead&) = delete;
    PicturesAhead& operator=(const PicturesAhead&) = delete;

    // A new show's pictures, in the order it loads them, decoded for `decode_scale`. Whatever
    // was held for the last plan is dropped; the first picture starts, the next ones with its
    // load.
    void set_plan(std::vector<tavik::PlannedImage> plan, double decode_scale);

    // The decode for the load of `address` with `hint` at `decode_scale`, when that picture is
    // planned and was started; null when it loads as usual. Either way the pictures after it
    // start and the ones before it are dropped.
    JobPtr take(const std::string& address, const tavik::ImageHint& hint, double decode_scale);

    // Pictures held or being decoded.
    int held() const;
    // Returns once the decodes under way have finished (for tests).
    void wait_for_decodes() { pool_.waitForDone(); }

  private:
    struct Entry {
        tavik::PlannedImage picture;
        JobPtr job;
        double scale = 1;
        bool started = false;  // once per plan, so a dropped picture is not read again
    };
    // Starts the first `count` pictures from the cursor not started yet and drops those outside
    // the window.
    // A decode started while `after` (the picture a load waits for) is still being decoded
    // begins once that one is done: the show waits for it alone.
    void start_window(double decode_scale, int count, JobPtr after = nullptr);
    void start(Entry& entry, double decode_scale, const JobPtr& after);

    int depth_;
    std::function<QString(const std::string&)> local_file_;
    std::vector<Entry> plan_;
    std::size_t cursor_ = 0;  // the first entry not yet loaded
    QThreadPool pool_;
};

}  // namespace tavik::qt
