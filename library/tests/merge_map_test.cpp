/*
 * Exercises MergeMap, the map from packed token pairs to merge values, against std::map as the
 * reference. Every inserted pair must be found with its value, and pairs never inserted must be
 * absent. Iteration must visit exactly the inserted entries, including the all-ones key.
 * try_emplace must keep the first value, while insert_or_assign replaces it without adding an
 * entry.
 */
#include "encoder/merge_map.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace vorix {
namespace {

TEST(MergeMap, FindsEveryPairAndNothingElse) {
    MergeMap map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(pair_key(1, 2)), map.end());
    EXPECT_EQ(map.begin(), map.end());
    std::map<std::uint64_t, MergeValue> expected;
    for (TokenId l = 0; l < 60; ++l) {
        // r steps by 7 below 60, giving 9 right tokens, so 60 × 9 = 540 distinct pairs, each with
        // its own value l * 1000 + r.
        for (TokenId r = 0; r < 60; r += 7) {
            const MergeValue v{l * 1000 + r, l + r};
            map.insert_or_assign(pair_key(l, r), v);
            expected[pair_key(l, r)] = v;
        }
    }
    // The key with every bit set would be the empty marker: kept aside, found like the others.
    map.insert_or_assign(pair_key(kNoToken, kNoToken), MergeValue{7, 8});
    expected[pair_key(kNoToken, kNoToken)] = MergeValue{7, 8};
    ASSERT_EQ(map.size(), expected.size());
    for (const auto& [key, v] : expected) {
        auto it = map.find(key);
        ASSERT_NE(it, map.end());
        EXPECT_EQ(it->first, key);
        EXPECT_EQ(it->second.merged, v.merged);
        EXPECT_EQ(it->second.rank, v.rank);
    }
    EXPECT_FALSE(map.contains(pair_key(0, 1)));
    // This key shares a token with the stored all-ones key but is a different key, so it must not
    // be found.
    EXPECT_FALSE(map.contains(pair_key(kNoToken, 0)));
    std::size_t visited = 0;
    // visited must reach expected.size(), so the all-ones key held apart must still be reached by
    // ordinary iteration.
    for (const auto& [key, v] : map) {
        ASSERT_TRUE(expected.contains(key));
        EXPECT_EQ(v.merged, expected[key].merged);
        ++visited;
    }
    EXPECT_EQ(visited, expected.size());
    // A missing key makes at() throw std::out_of_range, as std::map does.
    EXPECT_THROW(map.at(pair_key(0, 1)), std::out_of_range);
}

TEST(MergeMap, TryEmplaceKeepsTheFirstValue) {
    MergeMap map;
    EXPECT_TRUE(map.try_emplace(pair_key(3, 4), MergeValue{10, 1}));
    EXPECT_FALSE(map.try_emplace(pair_key(3, 4), MergeValue{11, 2}));
    EXPECT_EQ(map.at(pair_key(3, 4)).merged, 10u);
    map.insert_or_assign(pair_key(3, 4), MergeValue{12, 3});
    EXPECT_EQ(map.at(pair_key(3, 4)).rank, 3u);
    EXPECT_EQ(map.size(), 1u);
}

}  // namespace
}  // namespace vorix
