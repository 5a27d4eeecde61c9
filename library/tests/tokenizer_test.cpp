/*
 * Tests the Tokenizer front end over a small simple-encoder vocabulary: ids with their masks and
 * type ids, counting, raw-byte encoding, each post-processor style, truncation, fixed padding, a
 * decode round trip, and id/token lookups, including a lookup map built once under concurrent
 * first use. Each test sets post_processor, truncation or padding on its own Tokenizer before
 * encoding.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fixtures.h"
#include "tokenizer/tokenizer.h"

namespace vorix {
namespace {

using testing::simple_tokenizer;

// ids: a=0 b=1 c=2 ' '=3 ab=4 abc=5
Tokenizer abc_tokenizer() {
    return simple_tokenizer({"a", "b", "c", " ", "ab", "abc"}, {{"a", "b"}, {"ab", "c"}});
}

TEST(Tokenizer, EncodeCountAndBytes) {
    const Tokenizer t = abc_tokenizer();
    // The text is taken as abc, ab, a space, then c: ids 5, 4, 3, 2.
    Encoding e = encode(t, "abcab c", false);
    EXPECT_EQ(e.ids, (std::vector<TokenId>{5, 4, 3, 2}));
    EXPECT_EQ(e.attention_mask, (std::vector<std::uint8_t>(4, 1)));
    EXPECT_EQ(e.type_ids, (std::vector<std::uint8_t>(4, 0)));
    EXPECT_TRUE(e.offsets.empty());
    EXPECT_EQ(count_tokens(t, "abcab c"), 4u);
    EXPECT_EQ(encode(t, "", false).ids.size(), 0u);
    // Raw bytes, not UTF-8: unknown bytes are dropped, never reported as 0xFFFFFFFF.
    EXPECT_EQ(encode_bytes(t, std::string("ab\xFF" "c", 4)), (std::vector<TokenId>{5}));
}

TEST(Tokenizer, SpecialTokensInEachStyle) {
    struct Case {
        PostProcessor pp;
        std::vector<TokenId> ids;
    } cases[] = {
        {NoPostProcessor{}, {4}},
        {ClsSep{0, 1}, {0, 4, 1}},
        {Bos{2}, {2, 4}},
        {Template{{3}, {3, 3}, {}, {}, {}, {}}, {3, 4, 3, 3}},
    };
    for (const Case& c : cases) {
        Tokenizer t = abc_tokenizer();
        t.post_processor = c.pp;
        // On failure the variant's index names which post-processor style was in use.
        EXPECT_EQ(encode(t, "ab", true).ids, c.ids) << c.pp.index();
        EXPECT_EQ(encode(t, "ab", false).ids, std::vector<TokenId>{4});
        EXPECT_EQ(count_tokens(t, "ab"), 1u);  // counting never adds special tokens
    }
}

TEST(Tokenizer, TruncationBothDirectionsLeavesRoomForSpecials) {
    Tokenizer t = abc_tokenizer();
    t.post_processor = ClsSep{0, 1};
    t.truncation = TruncationParams{4, 0, TruncationStrategy::LongestFirst, Direction::Right};
    // max_length 4 less the two ClsSep specials leaves 2 text ids; a b c gives 0 3 1 3 2, keeping
    // the right-truncated first two gives 0 3, wrapped as 0 0 3 1.
    EXPECT_EQ(encode(t, "a b c", true).ids, (std::vector<TokenId>{0, 0, 3, 1}));
    // Without specials all 4 places go to text: the first four ids.
    EXPECT_EQ(encode(t, "a b c", false).ids, (std::vector<TokenId>{0, 3, 1, 3}));
    t.truncation->direction = Direction::Left;
    // Left truncation keeps the last two text ids, 3 2, wrapped as 0 3 2 1.
    EXPECT_EQ(encode(t, "a b c", true).ids, (std::vector<TokenId>{0, 3, 2, 1}));
    t.truncation->max_length = 1;  // the special tokens alone exceed it: the text is cut to 0
    EXPECT_EQ(encode(t, "a b c", true).ids, (std::vector<TokenId>{0, 1}));
    t.truncation->stride = 7;  // reported only
    EXPECT_EQ(encode(t, "a b c", true).ids, (std::vector<TokenId>{0, 1}));
    // Counting ignores truncation: the five text ids of a b c.
    EXPECT_EQ(count_tokens(t, "a b c"), 5u);  // truncation never changes the count
}

TEST(Tokenizer, FixedPaddingOnlyForSingleEncode) {
    Tokenizer t = abc_tokenizer();
    PaddingParams params;
    params.pad_id = 2;
    params.pad_type_id = 1;
    t.padding = params;  // BatchLongest: a single result stays unpadded
    EXPECT_EQ(encode(t, "a b", false).ids.size(), 3u);
    t.padding->strategy = {PaddingStrategyKind::Fixed, 8};
    t.padding->pad_to_multiple_of = 5;  // batches only
    Encoding e = encode(t, "a b", false);
    // Fixed length 8: the 3 text ids, then 5 copies of pad_id 2 with attention 0 and pad_type_id
    // 1.
    EXPECT_EQ(e.ids, (std::vector<TokenId>{0, 3, 1, 2, 2, 2, 2, 2}));
    EXPECT_EQ(e.attention_mask, (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(e.type_ids, (std::vector<std::uint8_t>{0, 0, 0, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(e.offsets.empty());
    // Five letters and four spaces give 9 ids, already past 8, so nothing is padded or cut.
    EXPECT_EQ(encode(t, "a a a a a", false).ids.size(), 9u);  // longer: unchanged
    EXPECT_EQ(count_tokens(t, "a b"), 3u);
}

TEST(Tokenizer, DecodeRoundTrip) {
    const Tokenizer t = abc_tokenizer();
    const std::string text = "abc ab a b c cba";
    EXPECT_EQ(decode(t, encode(t, text, false).ids), text);
}

TEST(Lookups, IdsAndTokensBothWays) {
    Tokenizer t = simple_tokenizer({"a", "\xFF", "b", "\xFE", " the", "\xEF\xBF\xBD"}, {});
    EXPECT_EQ(id_to_token(t, 0), "a");
    EXPECT_EQ(id_to_token(t, 5), "\xEF\xBF\xBD");
    EXPECT_EQ(id_to_token(t, 1), "\xEF\xBF\xBD");  // not UTF-8: replaced
    EXPECT_EQ(id_to_token(t, 6), std::nullopt);
    EXPECT_EQ(id_to_token(t, 0xFFFFFFFFu), std::nullopt);
    EXPECT_EQ(token_to_id(t, " the"), 4u);
    EXPECT_EQ(token_to_id(t, " The"), std::nullopt);
    // Ids 1, 3 and 5 all read as U+FFFD; the lookup answers with the largest, 5.
    EXPECT_EQ(token_to_id(t, "\xEF\xBF\xBD"), 5u);  // three tokens read as U+FFFD: the largest id
    TokenToIdMap vocab = get_vocab(t);
    // Six tokens give four keys, since three of them share the U+FFFD text.
    EXPECT_EQ(vocab.size(), 4u);  // fewer entries than tokens
    EXPECT_EQ(get_vocab(t), vocab);
}

TEST(Lookups, MapIsBuiltOnceUnderConcurrentFirstUse) {
    std::vector<std::string> tokens;
    // A vocabulary of 20000 distinct names, so the map built on first use is large.
    for (int i = 0; i < 20000; ++i) tokens.push_back("t" + std::to_string(i));
    Tokenizer t = simple_tokenizer(tokens, {});
    std::vector<std::thread> threads;
    std::vector<std::optional<TokenId>> found(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { found[i] = token_to_id(t, "t" + std::to_string(i * 100)); });
    for (auto& th : threads) th.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(found[i], static_cast<TokenId>(i * 100));
}

}  // namespace
}  // namespace vorix
