/*
 * Table-driven tests that fix the exact results of the finishing steps: truncating one or two id
 * sequences, the layouts and type ids each post-processor produces, padding an encoding, picking a
 * batch padding target, and building encodings from ids. Each case builds short runs of ids, calls
 * one function and compares whole vectors, so the expected values serve as worked examples of each
 * function's behaviour.
 */
#include <gtest/gtest.h>

#include <limits>
#include <new>

#include "tokenizer/finishing.h"
#include "tokenizer/post_processor.h"

namespace vorix {
namespace {

// Consecutive ids starting at from: iota_ids(3, 100) gives {100, 101, 102}. The pair tests start
// the two sequences at 1 and 100 so their ids cannot be confused.
std::vector<TokenId> iota_ids(std::size_t n, TokenId from = 1) {
    std::vector<TokenId> ids(n);
    for (std::size_t i = 0; i < n; ++i) ids[i] = from + static_cast<TokenId>(i);
    return ids;
}

// Left keeps the tail and Right keeps the head. A target of zero empties the sequence, and a
// target at or above its length of five leaves it unchanged.
TEST(Truncation, Single) {
    struct Case {
        std::uint64_t target;
        Direction dir;
        std::vector<TokenId> expected;
    } cases[] = {
        {2, Direction::Left, {4, 5}},
        {2, Direction::Right, {1, 2}},
        {0, Direction::Right, {}},
        {5, Direction::Left, {1, 2, 3, 4, 5}},
        {9, Direction::Right, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        std::vector<TokenId> ids = iota_ids(5);
        truncate_single(ids, c.target, c.dir);
        EXPECT_EQ(ids, c.expected) << "target " << c.target;
    }
}

// LongestFirst removes one token at a time from the longer side, and from a on a tie. For 5,5 to 7
// that gives 4,5, then 4,4, then 3,4. OnlyFirst and OnlySecond cut only their own side, down to
// empty, even when the total stays above the target (2,10 to 5 ends at 0,10).
TEST(Truncation, PairStrategies) {
    struct Case {
        std::size_t a, b;
        std::uint64_t target;
        TruncationStrategy strategy;
        std::size_t want_a, want_b;
    } cases[] = {
        {5, 5, 7, TruncationStrategy::LongestFirst, 3, 4},
        {3, 10, 5, TruncationStrategy::LongestFirst, 2, 3},
        {10, 2, 6, TruncationStrategy::LongestFirst, 4, 2},
        {4, 4, 5, TruncationStrategy::LongestFirst, 2, 3},
        {4, 4, 0, TruncationStrategy::LongestFirst, 0, 0},
        {2, 10, 5, TruncationStrategy::OnlyFirst, 0, 10},
        {2, 10, 5, TruncationStrategy::OnlySecond, 2, 3},
        {8, 1, 5, TruncationStrategy::OnlySecond, 8, 0},
        {2, 2, 9, TruncationStrategy::LongestFirst, 2, 2},
    };
    for (const Case& c : cases) {
        std::vector<TokenId> a = iota_ids(c.a, 1), b = iota_ids(c.b, 100);
        truncate_pair(a, b, c.target, c.strategy, Direction::Right);
        EXPECT_EQ(a.size(), c.want_a) << c.a << "," << c.b << " -> " << c.target;
        EXPECT_EQ(b.size(), c.want_b) << c.a << "," << c.b << " -> " << c.target;
        EXPECT_EQ(a, iota_ids(c.want_a, 1));  // right: heads kept
    }
    // With Left, tokens are dropped from the front, so b loses 100 and keeps 101 to 104.
    std::vector<TokenId> a = iota_ids(5, 1), b = iota_ids(5, 100);
    truncate_pair(a, b, 7, TruncationStrategy::LongestFirst, Direction::Left);
    EXPECT_EQ(a, (std::vector<TokenId>{3, 4, 5}));
    EXPECT_EQ(b, (std::vector<TokenId>{101, 102, 103, 104}));
}

// Subtracts the second argument from the first and clamps at zero instead of wrapping the unsigned
// value.
TEST(Truncation, TargetNeverWraps) {
    EXPECT_EQ(truncation_target(10, 2), 8u);
    EXPECT_EQ(truncation_target(1, 2), 0u);
    EXPECT_EQ(truncation_target(2, 2), 0u);
    EXPECT_EQ(truncation_target(0, 3), 0u);
}

// NoPostProcessor concatenates and types b as 1. In the Template case the first two lists wrap a
// single sequence. The other four frame a pair: {60} before a, {61, 62} after it, {70} typed 1
// before b, and the empty last list after b. That gives 1+2+1+0 = 4 specials.
TEST(PostProcessor, SingleAndPairLayouts) {
    const std::vector<TokenId> a = {7}, b = {8, 9};
    struct Case {
        PostProcessor pp;
        std::vector<TokenId> single;
        std::vector<TokenId> pair;
        std::vector<std::uint8_t> pair_types;
        std::uint64_t specials_single, specials_pair;
    } cases[] = {
        {NoPostProcessor{}, {7}, {7, 8, 9}, {0, 1, 1}, 0, 0},
        {ClsSep{101, 102}, {101, 7, 102}, {101, 7, 102, 8, 9, 102}, {0, 0, 0, 1, 1, 1}, 2, 3},
        {Bos{1}, {1, 7}, {1, 7, 1, 8, 9}, {0, 0, 1, 1, 1}, 1, 2},
        {Template{{50}, {51}, {60}, {61, 62}, {70}, {}},
         {50, 7, 51},
         {60, 7, 61, 62, 70, 8, 9},
         {0, 0, 0, 0, 1, 1, 1},
         2,
         4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(post_process_single(c.pp, a), c.single) << c.pp.index();
        auto [ids, types] = post_process_pair(c.pp, a, b);
        EXPECT_EQ(ids, c.pair) << c.pp.index();
        EXPECT_EQ(types, c.pair_types) << c.pp.index();
        // The counts equal the number of ids each layout inserts, e.g. ClsSep adds CLS and SEP for
        // one sequence and one more SEP for a pair.
        EXPECT_EQ(num_special_tokens_to_add(c.pp, false), c.specials_single);
        EXPECT_EQ(num_special_tokens_to_add(c.pp, true), c.specials_pair);
    }
    // Empty inputs still get every special token, and the final SEP belongs to the second segment,
    // so it is typed 1.
    auto [ids, types] = post_process_pair(ClsSep{101, 102}, {}, {});
    EXPECT_EQ(ids, (std::vector<TokenId>{101, 102, 102}));
    EXPECT_EQ(types, (std::vector<std::uint8_t>{0, 0, 1}));
}

TEST(PostProcessor, SpecialIds) {
    EXPECT_FALSE(is_special_id(NoPostProcessor{}, 0));
    EXPECT_TRUE(is_special_id(ClsSep{101, 102}, 102));
    EXPECT_FALSE(is_special_id(ClsSep{101, 102}, 103));
    EXPECT_TRUE(is_special_id(Bos{1}, 1));
    const Template t{{50}, {}, {}, {}, {}, {99}};
    EXPECT_TRUE(is_special_id(t, 99));  // a pair list counts for single sequences too
    EXPECT_FALSE(is_special_id(t, 98));
}

// Pad positions get mask 0 and pad_type_id, while real tokens keep mask 1 and type 0. Offsets that
// start empty stay empty; offsets that exist are extended with {0, 0}.
TEST(Padding, LeftAndRight) {
    PaddingParams params;
    params.pad_id = 0;
    params.pad_type_id = 3;
    params.direction = Direction::Left;
    Encoding e = encoding_from_ids({5, 6});
    pad_encoding(e, 4, params);
    EXPECT_EQ(e.ids, (std::vector<TokenId>{0, 0, 5, 6}));
    EXPECT_EQ(e.attention_mask, (std::vector<std::uint8_t>{0, 0, 1, 1}));
    EXPECT_EQ(e.type_ids, (std::vector<std::uint8_t>{3, 3, 0, 0}));
    EXPECT_TRUE(e.offsets.empty());

    params.direction = Direction::Right;
    params.pad_id = 9;
    Encoding f = encoding_from_ids_and_offsets({5}, {{0, 1}});
    pad_encoding(f, 3, params);
    EXPECT_EQ(f.ids, (std::vector<TokenId>{5, 9, 9}));
    EXPECT_EQ(f.offsets, (std::vector<Offset>{{0, 1}, {0, 0}, {0, 0}}));

    Encoding g = encoding_from_ids({1, 2, 3});
    pad_encoding(g, 2, params);  // never shortens
    EXPECT_EQ(g.ids.size(), 3u);
}

// Targets too large to allocate throw std::bad_alloc, and the encoding still holds its single id
// afterwards.
TEST(Padding, ImpossibleTargetIsACleanAllocationFailure) {
    PaddingParams params;
    Encoding e = encoding_from_ids({1});
    EXPECT_THROW(pad_encoding(e, std::uint64_t{1} << 63, params), std::bad_alloc);
    EXPECT_THROW(pad_encoding(e, std::numeric_limits<std::uint64_t>::max(), params),
                 std::bad_alloc);
    EXPECT_EQ(e.ids.size(), 1u);
}

// The default strategy pads to the batch's longest length. pad_to_multiple_of rounds up (5 to 8; 0
// and 16 stay), and a multiple of 0 means no rounding. Fixed ignores the batch length (100 gives
// 6, rounded to 8). Rounding that would overflow ends at the uint64 maximum.
TEST(Padding, BatchTarget) {
    PaddingParams longest;
    EXPECT_EQ(batch_padding_target(longest, 5), 5u);
    longest.pad_to_multiple_of = 8;
    EXPECT_EQ(batch_padding_target(longest, 5), 8u);
    EXPECT_EQ(batch_padding_target(longest, 0), 0u);
    EXPECT_EQ(batch_padding_target(longest, 16), 16u);
    longest.pad_to_multiple_of = 0;
    EXPECT_EQ(batch_padding_target(longest, 5), 5u);
    PaddingParams fixed;
    fixed.strategy = {PaddingStrategyKind::Fixed, 6};
    fixed.pad_to_multiple_of = 4;
    EXPECT_EQ(batch_padding_target(fixed, 100), 8u);
    fixed.strategy.length = std::numeric_limits<std::uint64_t>::max() - 1;
    fixed.pad_to_multiple_of = 1000;
    EXPECT_EQ(batch_padding_target(fixed, 0), std::numeric_limits<std::uint64_t>::max());
}

// The given type ids are kept as they are, every mask entry is 1 and no offsets are made.
TEST(EncodingBuilders, PairIdsKeepTypes) {
    Encoding e = encoding_from_pair_ids({1, 2}, {0, 1});
    EXPECT_EQ(e.attention_mask, (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(e.type_ids, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_TRUE(e.offsets.empty());
}

}  // namespace
}  // namespace vorix
