#pragma once

// A small table in front of a merge map: pair -> (rank, merged id) or "no merge", so that the
// pairs a text keeps meeting (the letters of its script and their frequent joins) are answered
// from the L2 cache instead of the large merge table. Shared by the threads that encode with one
// encoder: every entry is one 64-bit word, written and read whole (relaxed atomics), and names
// its pair exactly, so a reader sees either nothing or a true answer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "encoder/merge_map.h"

namespace vorix {

struct MergeCache {
    static constexpr unsigned kIndexBits = 17;  // 131,072 entries, 1 MiB
    static constexpr std::size_t kEntries = std::size_t{1} << kIndexBits;

    // An entry, from the top: a used bit, the tag (the pair's mixed bits below the index),
    // rank + 1 (0: no merge) and the merged id.
    // Copied into a local by the merge loops: the compiler then keeps the fields in registers
    // across the entries' atomic loads.
    struct Layout {
        std::atomic<std::uint64_t>* entries = nullptr;  // null: no cache
        unsigned id_bits = 0;
        unsigned rank_bits = 0;  // ranks at or past 2^rank_bits - 1 are never kept
        unsigned value_bits = 0;  // rank_bits + id_bits
        unsigned key_shift = 0;  // 64 - 2 * id_bits
        unsigned tag_shift = 0;  // 64 - tag bits
        std::uint64_t used = 0;  // the used bit, above the tag
        std::uint64_t id_mask = 0;
    };

    std::unique_ptr<std::atomic<std::uint64_t>[]> entries;
    Layout layout;

    MergeCache() = default;
    // A copy starts empty with the same layout: answers are cheap to find again.
    MergeCache(const MergeCache& other) { reset(other.layout.id_bits, other.entries != nullptr); }
    MergeCache(MergeCache&&) noexcept = default;
    MergeCache& operator=(const MergeCache& other) {
        if (this != &other) reset(other.layout.id_bits, other.entries != nullptr);
        return *this;
    }
    MergeCache& operator=(MergeCache&&) noexcept = default;

    // Allocates an empty table for ids of `bits` bits (none when `on` is false or an entry
    // cannot hold such a pair and a useful rank).
    void reset(unsigned bits, bool on);
};

// Allocates an empty cache for ids below `token_count`, or none when an entry cannot name a pair
// of such ids and a useful rank in 64 bits.
void reset_merge_cache(MergeCache& cache, std::uint64_t token_count);

// Looks the pair up in the map and remembers the answer in its entry.
MergeValue merge_cache_fill(const MergeCache::Layout& cache, const MergeMap& map, TokenId left,
                            TokenId right);

// The entry of a pair of ids below 2^id_bits, and what the entry holds above its value (the used
// bit and the tag) when it answers for that pair.
struct MergeCachePlace {
    std::atomic<std::uint64_t>* entry;
    std::uint64_t key;
};

inline MergeCachePlace merge_cache_place(const MergeCache::Layout& cache, TokenId left,
                                         TokenId right) {
    // Multiplying by an odd number modulo 2^(2b) is a bijection whose top bits depend on every
    // bit of the pair: the top bits pick the entry, the rest (the tag) tell the pair.
    const std::uint64_t mixed =
        ((std::uint64_t{left} << cache.id_bits | right) * 0x9E3779B97F4A7C15ull)
        << cache.key_shift;
    return {cache.entries + (mixed >> (64 - MergeCache::kIndexBits)),
            cache.used | (mixed << MergeCache::kIndexBits) >> cache.tag_shift};
}

// The merge of the pair (left, right): its rank and merged id, or a rank of 0xFFFFFFFF when the
// pair does not merge.
inline MergeValue cached_merge(const MergeCache::Layout& cache, const MergeMap& map,
                               TokenId left, TokenId right) {
    const unsigned b = cache.id_bits;
    if (cache.entries == nullptr || ((left | right) >> b) != 0) [[unlikely]]
        return merge_cache_fill(cache, map, left, right);
    const MergeCachePlace place = merge_cache_place(cache, left, right);
    const std::uint64_t seen = place.entry->load(std::memory_order_relaxed);
    if ((seen >> cache.value_bits) != place.key) [[unlikely]]
        return merge_cache_fill(cache, map, left, right);
    const std::uint64_t rank1 = (seen >> b) & ((std::uint64_t{1} << cache.rank_bits) - 1);
    return MergeValue{static_cast<TokenId>(seen & cache.id_mask),
                      static_cast<std::uint32_t>(rank1 - 1)};
}

}  // namespace vorix
