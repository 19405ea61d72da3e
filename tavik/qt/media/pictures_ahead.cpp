#include "tavik/qt/media/pictures_ahead.h"

#include <QFile>
#include <QRunnable>

namespace tavik::qt {

void PicturesAhead::Job::when_done(std::function<void(DecodedImage)> fn) {
    std::unique_lock lock(mutex_);
    if (!done_) {
        waiter_ = std::move(fn);
        return;
    }
    DecodedImage result = std::move(result_);
    lock.unlock();
    fn(std::move(result));
}

void PicturesAhead::Job::finish(DecodedImage result) {
    std::unique_lock lock(mutex_);
    if (!waiter_) {
        result_ = std::move(result);
        done_ = true;
        lock.unlock();
        finished_.notify_all();
        return;
    }
    auto fn = std::move(waiter_);
    done_ = true;
    lock.unlock();
    finished_.notify_all();
    fn(std::move(result));
}

bool PicturesAhead::Job::done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void PicturesAhead::Job::wait(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    finished_.wait_for(lock, limit, [this] { return done_; });
}

PicturesAhead::PicturesAhead(int depth, int threads,
                             std::function<QString(const std::string&)> local_file)
    : depth_(depth < 1 ? 1 : depth), local_file_(std::move(local_file)) {
    pool_.setMaxThreadCount(threads < 1 ? 1 : threads);
}

PicturesAhead::~PicturesAhead() {
    pool_.clear();
    pool_.waitForDone();
}

void PicturesAhead::set_plan(std::vector<tavik::PlannedImage> plan, double decode_scale) {
    pool_.clear();  // decodes not started yet are dropped; those under way finish unheard
    plan_.clear();
    plan_.reserve(plan.size());
    for (auto& p : plan) plan_.push_back(Entry{std::move(p), nullptr, decode_scale, false});
    cursor_ = 0;
    // Only the first picture at the start: the show waits for it alone, and the others have
    // the time it is shown to arrive.
    start_window(decode_scale, 1);
}

PicturesAhead::JobPtr PicturesAhead::take(const std::string& address, const tavik::ImageHint& hint,
                                          double decode_scale) {
    // Loads come in the plan's order; a slide passed over skips entries, a show that loops
    // comes round again.
    auto matches = [&](const Entry& e) {
        return e.picture.address == address && e.picture.hint == hint;
    };
    std::size_t found = plan_.size();
    for (std::size_t i = cursor_; i < plan_.size() && found == plan_.size(); ++i)
        if (matches(plan_[i])) found = i;
    for (std::size_t i = 0; i < cursor_ && found == plan_.size(); ++i)
        if (matches(plan_[i])) found = i;
    if (found == plan_.size()) return nullptr;
    JobPtr job = std::move(plan_[found].job);
    if (job && plan_[found].scale != decode_scale) job.reset();  // decoded for another size
    cursor_ = found + 1;
    // The next pictures would take memory bandwidth and cores from the one the show now waits
    // for: with a package's fast pre-fetch, slide 0's load comes while it is still decoding.
    start_window(decode_scale, depth_, job && !job->done() ? job : nullptr);
    return job;
}

int PicturesAhead::held() const {
    int n = 0;
    for (const auto& e : plan_) n += e.job != nullptr;
    return n;
}

void PicturesAhead::start_window(double decode_scale, int count, JobPtr after) {
    const std::size_t end = std::min(plan_.size(), cursor_ + static_cast<std::size_t>(depth_));
    const std::size_t start_end = std::min(end, cursor_ + static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        if (i >= cursor_ && i < start_end)
            start(plan_[i], decode_scale, after);
        else if (i < cursor_ || i >= end)
            plan_[i].job.reset();
    }
}

void PicturesAhead::start(Entry& entry, double decode_scale, const JobPtr& after) {
    if (entry.started) return;
    entry.started = true;
    const QString file = local_file_(entry.picture.address);
    if (file.isEmpty()) return;
    auto job = std::make_shared<Job>();
    entry.job = job;
    entry.scale = decode_scale;
    pool_.start(QRunnable::create([job, file, hint = entry.picture.hint, decode_scale, after] {
        if (after) after->wait(std::chrono::seconds(5));
        QFile f(file);
        DecodedImage img;
        if (!f.open(QIODevice::ReadOnly))
            img.error = QStringLiteral("cannot read ") + file;
        else
            img = decode_image(f.readAll(), hint, decode_scale);
        job->finish(std::move(img));
    }));
}

}  // namespace tavik::qt
