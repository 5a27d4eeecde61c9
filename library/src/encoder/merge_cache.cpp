/*
 * Derives the cache's entry layout from the id width and fills entries on a miss. reset sets every
 * Layout field from the id bits and zeroes the table. merge_cache_fill is where cached_merge goes
 * when an entry does not answer; it asks the merge map and writes the answer back.
 */
#include "encoder/merge_cache.h"

#include <algorithm>
#include <bit>

namespace vorix {

void MergeCache::reset(unsigned bits, bool on) {
    entries.reset();
    layout = Layout{};
    Layout& l = layout;
    l.id_bits = bits;
    // Example with bits = 17: tag_bits 17, fixed 35, rank_bits 29, value_bits 46, key_shift 30,
    // tag_shift 47; the 18-bit key above 46 value bits fills the word.
    if (!on || 2 * bits <= kIndexBits) return;
    const unsigned tag_bits = 2 * bits - kIndexBits;
    const unsigned fixed = 1 + tag_bits + bits;
    if (fixed + 16 > 64) return;  // too few rank bits to be worth it
    l.rank_bits = std::min(64 - fixed, 32u);
    l.value_bits = l.rank_bits + bits;
    l.key_shift = 64 - 2 * bits;
    l.tag_shift = 64 - tag_bits;
    l.used = std::uint64_t{1} << tag_bits;
    l.id_mask = (std::uint64_t{1} << bits) - 1;
    entries = std::make_unique<std::atomic<std::uint64_t>[]>(kEntries);
    // A zero word lacks the used bit, so it never equals any key.
    for (std::size_t i = 0; i < kEntries; ++i) entries[i].store(0, std::memory_order_relaxed);
    l.entries = entries.get();
}

void reset_merge_cache(MergeCache& cache, std::uint64_t token_count) {
    // Example: 100 tokens give bit_width 7, raised to 9 so that 2 * 9 exceeds 17.
    const auto bits = static_cast<unsigned>(std::bit_width(token_count));
    // The tag needs the key to be wider than the index.
    cache.reset(std::max(bits, MergeCache::kIndexBits / 2 + 1), true);
}

MergeValue merge_cache_fill(const MergeCache::Layout& cache, const MergeMap& map, TokenId left,
                            TokenId right) {
    const MergeSlot* slot = map.find_slot(pair_key(left, right));
    const MergeValue found = slot == nullptr ? MergeValue{} : slot->second;
    const unsigned b = cache.id_bits;
    // Ids wider than id_bits have no entry; the map's answer is returned uncached.
    if (cache.entries == nullptr || ((left | right) >> b) != 0) return found;
    std::uint64_t value = 0;  // no merge
    if (found.rank != 0xFFFFFFFFu) {
        const std::uint64_t rank1 = std::uint64_t{found.rank} + 1;
        if ((rank1 >> cache.rank_bits) != 0 || (found.merged >> b) != 0) return found;
        // No merge is stored as value 0, which cached_merge reads back as rank 0xFFFFFFFF and
        // merged id 0.
        value = rank1 << b | found.merged;
    }
    const MergeCachePlace place = merge_cache_place(cache, left, right);
    // One whole-word store; a racing fill for another pair sharing the entry may overwrite it, but
    // the word always names one pair.
    place.entry->store(place.key << cache.value_bits | value, std::memory_order_relaxed);
    return found;
}

}  // namespace vorix
