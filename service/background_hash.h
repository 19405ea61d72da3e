// SHA-256 of a stream on a thread of its own: the upload hands over each block it has written
// and goes on receiving while the block is hashed.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/sha256.h"

namespace vimbrel::service {

class BackgroundHash {
  public:
    BackgroundHash();
    ~BackgroundHash();
    BackgroundHash(const BackgroundHash&) = delete;
    BackgroundHash& operator=(const BackgroundHash&) = delete;

    // Queues `block` and gives back an empty buffer to fill next (one the hasher is done with,
    // or a new one while fewer than three are in use).
    std::vector<char> submit(std::vector<char> block);
    // The digest of everything submitted, in order, as lower-case hex.
    std::string finish();

  private:
    void run();

    Sha256 sha_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> queue_, free_;
    int buffers_ = 1;  // the one the caller holds
    bool hashing_ = false, stopping_ = false;
    std::thread thread_;
};

}  // namespace vimbrel::service
