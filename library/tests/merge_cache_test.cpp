#include "encoder/merge_cache.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vorix {
namespace {

// Answers through the cache equal the map's, first (filling) and second (from the entries) time
// round, with far more pairs than entries so that entries are overwritten; ranks and ids too
// wide for an entry, and ids past the cache's width, go to the map every time.
TEST(MergeCache, AnswersEqualTheMap) {
    constexpr std::uint64_t kTokens = 1 << 17;
    MergeCache cache;
    reset_merge_cache(cache, kTokens);
    ASSERT_NE(cache.entries, nullptr);
    std::mt19937 rng(5);
    MergeMap map;
    std::vector<std::pair<TokenId, TokenId>> asked;
    for (std::uint32_t k = 0; k < 300000; ++k) {
        const TokenId l = rng() % 64, r = rng() % kTokens;
        asked.emplace_back(l, r);
        if (k % 3 == 0) continue;  // asked, not in the map
        std::uint32_t rank = k;
        if (k % 101 == 0) rank = 0xFFFFFFF0u;  // wider than an entry's rank
        if (k % 103 == 0) rank = 0xFFFFFFFFu;  // never applied
        const TokenId merged = k % 107 == 0 ? 0xFFFFFF00u : rng() % kTokens;
        map.insert_or_assign(pair_key(l, r), MergeValue{merged, rank});
    }
    asked.emplace_back(0xFFFFFFF0u, 1);  // past the cache's id width
    map.insert_or_assign(pair_key(0xFFFFFFF0u, 1), MergeValue{2, 7});
    const auto expect = [&](TokenId l, TokenId r) {
        const MergeSlot* slot = map.find_slot(pair_key(l, r));
        return slot == nullptr ? MergeValue{} : slot->second;
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& [l, r] : asked) {
            const MergeValue want = expect(l, r);
            const MergeValue got = cached_merge(cache.layout, map, l, r);
            ASSERT_EQ(got.rank, want.rank) << l << " " << r;
            if (want.rank != 0xFFFFFFFFu) {
                ASSERT_EQ(got.merged, want.merged) << l << " " << r;
            }
        }
    }
}

// Vocabularies whose pairs an entry cannot name get no cache; a copy has its own empty one.
TEST(MergeCache, LayoutAndCopies) {
    MergeCache cache;
    reset_merge_cache(cache, std::uint64_t{1} << 40);
    EXPECT_EQ(cache.entries, nullptr);
    reset_merge_cache(cache, 300);
    ASSERT_NE(cache.entries, nullptr);
    cache.entries[5].store(123, std::memory_order_relaxed);
    const MergeCache copy = cache;
    ASSERT_NE(copy.entries, nullptr);
    EXPECT_NE(copy.entries.get(), cache.entries.get());
    EXPECT_EQ(copy.entries[5].load(std::memory_order_relaxed), 0u);
}

}  // namespace
}  // namespace vorix
