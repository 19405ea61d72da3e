// SHA-256, for the checksums of stored files and for keeping upload keys only as hashes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vimbrel::service {

class Sha256 {
  public:
    Sha256();
    void update(const void* data, std::size_t len);
    // Lower-case hex of the digest; the object is spent afterwards.
    std::string hex();

  private:
    void block(const std::uint8_t* p);
    std::array<std::uint32_t, 8> h_;
    std::array<std::uint8_t, 64> buf_{};
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
};

std::string sha256_hex(std::string_view data);

}  // namespace vimbrel::service
