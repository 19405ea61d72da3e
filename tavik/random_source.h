// A seedable source of uniform numbers in [0, 1), so particle and caption randomness can be
// repeated exactly in tests and offline renders.
#pragma once

#include <cstdint>
#include <random>

namespace tavik {

class RandomSource {
  public:
    static constexpr std::uint32_t DEFAULT_SEED = 0x5EED2024u;

    explicit RandomSource(std::uint32_t seed = DEFAULT_SEED) : gen_(seed) {}

    // 53 random bits scaled into [0, 1): never 1, unlike some library distributions.
    double next() {
        const std::uint64_t hi = gen_() >> 5;  // 27 bits
        const std::uint64_t lo = gen_() >> 6;  // 26 bits
        return static_cast<double>((hi << 26) | lo) * (1.0 / 9007199254740992.0);
    }
    // A whole number in [0, n).
    std::size_t below(std::size_t n) {
        return n == 0 ? 0 : static_cast<std::size_t>(next() * static_cast<double>(n));
    }

  private:
    std::mt19937 gen_;
};

}  // namespace tavik
