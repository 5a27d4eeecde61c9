/*
 * Hands out a different 64-bit hash-map seed on each call: a random base drawn once per process,
 * plus an atomic call count times a fixed step, then mixed.
 */
#include "common/map_seed.h"

#include <atomic>
#include <random>

namespace vorix {

std::uint64_t next_map_seed() {
    static const std::uint64_t base = [] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }();
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = base + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
    // splitmix64 finaliser
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace vorix
