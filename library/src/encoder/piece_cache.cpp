/*
 * Gives each thread its own direct-mapped cache of piece ids and hands out the encoder serials
 * that tag its entries.
 */
#include "encoder/piece_cache.h"

#include <array>
#include <atomic>
#include <memory>

namespace vorix {

namespace {

constexpr unsigned kPieceCacheBits = 13;  // 8,192 slots, 768 KiB a thread

struct PieceCache {
    std::array<PieceCacheSlot, std::size_t{1} << kPieceCacheBits> slots{};
};

std::atomic<std::uint32_t> g_serial{0};

}  // namespace

std::uint32_t next_encoder_serial() {
    // On wraparound a fetch yielding 0 is retried, so 0 stays free for encoders outside the cache.
    std::uint32_t serial = 0;
    while (serial == 0) serial = g_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    return serial;
}

PieceCacheSlot& piece_cache_slot(const std::uint64_t (&key)[kCachedPieceBytes / 8],
                                 std::size_t length) {
    thread_local std::unique_ptr<PieceCache> cache = std::make_unique<PieceCache>();
    const std::uint64_t h = ((key[0] ^ (key[2] >> 1)) * 0x9E3779B97F4A7C15ull) ^
                            ((key[1] + (key[3] >> 1) + length) * 0xC2B2AE3D27D4EB4Full);
    // The top 13 hash bits pick one slot.
    return cache->slots[h >> (64 - kPieceCacheBits)];
}

}  // namespace vorix
