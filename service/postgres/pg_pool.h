// Connections shared by the threads of one process. Each is used by one thread at a time; at most
// `size` are open. A connection that broke is closed, and when one breaks the idle ones are
// closed too (after a database restart they are all stale), so the next request connects anew.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pg_connection.h"

namespace vimbrel::service::pg {

class Pool {
  public:
    Pool(std::string url, int size, std::chrono::milliseconds wait = std::chrono::seconds(5));
    ~Pool();

    class Lease {
      public:
        Lease(Pool& pool, std::unique_ptr<Connection> c) : pool_(&pool), c_(std::move(c)) {}
        Lease(Lease&& o) noexcept = default;
        ~Lease();
        Connection& operator*() { return *c_; }
        Connection* operator->() { return c_.get(); }

      private:
        Pool* pool_;
        std::unique_ptr<Connection> c_;
    };

    // A connection of the pool, or a new one; throws Unavailable when the database cannot be
    // reached or every connection stays busy for longer than the pool's wait.
    Lease acquire();

    // Runs `body(Connection&)` on a leased connection.
    template <class F>
    auto with(F&& body) {
        Lease lease = acquire();
        return body(*lease);
    }

    const std::string& url() const { return url_; }

  private:
    void give_back(std::unique_ptr<Connection> c);

    std::string url_;
    int size_;
    std::chrono::milliseconds wait_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int open_ = 0;
};

}  // namespace vimbrel::service::pg
