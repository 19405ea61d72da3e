/*
 * Lends connections through leases, whose destructor hands them back. Acquiring prefers an idle
 * connection, opens a new one while the limit allows, and otherwise waits. The mutex guards the
 * idle list and the count of open connections, which includes leased ones and those still being
 * opened.
 */
#include "pg_pool.h"

namespace vimbrel::service::pg {

Pool::Pool(std::string url, int size, std::chrono::milliseconds wait)
    : url_(std::move(url)), size_(size < 1 ? 1 : size), wait_(wait) {}

Pool::~Pool() = default;

Pool::Lease::~Lease() {
    if (c_) pool_->give_back(std::move(c_));
}

Pool::Lease Pool::acquire() {
    {
        std::unique_lock lock(mutex_);
        if (!freed_.wait_for(lock, wait_, [&] { return !idle_.empty() || open_ < size_; })) {
            throw Unavailable("every database connection is busy", "53300");
        }
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(c));
        }
        // Reserves the slot before unlocking, so that threads connecting at the same time cannot
        // exceed the limit.
        ++open_;
    }
    // Connect outside the lock: a slow or absent server must not hold up the other threads.
    try {
        return Lease(*this, std::make_unique<Connection>(url_));
    } catch (...) {
        std::lock_guard lock(mutex_);
        --open_;
        freed_.notify_one();
        throw;
    }
}

void Pool::give_back(std::unique_ptr<Connection> c) {
    std::vector<std::unique_ptr<Connection>> stale;
    {
        std::lock_guard lock(mutex_);
        if (c->reusable()) {
            idle_.push_back(std::move(c));
        } else {
            --open_;
            // With 4 open and 2 idle, one broken connection leaves 4 - 1 - 2 = 1 open.
            open_ -= static_cast<int>(idle_.size());
            stale.swap(idle_);
            stale.push_back(std::move(c));
        }
    }
    freed_.notify_all();
    // `stale` closes its connections here, outside the lock.
}

}  // namespace vimbrel::service::pg
