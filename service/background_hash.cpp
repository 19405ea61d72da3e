/*
 * Hashes blocks on a thread of its own, in the order submitted, and hands the used buffers back to
 * the producer for refilling. One mutex guards the queues and flags; the hashing itself runs
 * outside it.
 */
#include "service/background_hash.h"

namespace vimbrel::service {

BackgroundHash::BackgroundHash() : thread_([this] { run(); }) {}

BackgroundHash::~BackgroundHash() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::vector<char> BackgroundHash::submit(std::vector<char> block) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(block));
    changed_.notify_all();
    // Once buffers_ reaches 3 the producer waits below for a free one, which bounds the memory in
    // use.
    if (free_.empty() && buffers_ < 3) {
        ++buffers_;
        return {};
    }
    changed_.wait(lock, [&] { return !free_.empty(); });
    std::vector<char> out = std::move(free_.front());
    free_.pop_front();
    out.clear();
    return out;
}

std::string BackgroundHash::finish() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the last block leaves it before it is hashed.
    changed_.wait(lock, [&] { return queue_.empty() && !hashing_; });
    return sha_.hex();
}

void BackgroundHash::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Stopping takes effect only on an empty queue, so the destructor waits for blocks still
        // queued.
        if (queue_.empty()) return;
        std::vector<char> block = std::move(queue_.front());
        queue_.pop_front();
        hashing_ = true;
        lock.unlock();
        sha_.update(block.data(), block.size());
        lock.lock();
        hashing_ = false;
        free_.push_back(std::move(block));
        changed_.notify_all();
    }
}

}  // namespace vimbrel::service
