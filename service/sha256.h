// SHA-256, for the checksums of stored files and for keeping upload keys only as hashes.
// OpenSSL's, which uses the CPU's SHA instructions: an upload is hashed as it streams in.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vimbrel::service {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t len);
    // Lower-case hex of the digest; the object is spent afterwards.
    std::string hex();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

std::string sha256_hex(std::string_view data);

}  // namespace vimbrel::service
