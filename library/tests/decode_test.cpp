/*
 * Tests that turn token ids back into text. Each tokenizer is built from a plain token list
 * through with_tokens, then decoded in the Concat, WordPieceJoin or MetaspaceJoin mode. The tests
 * cover normalizers, a Bos post-processor, added tokens and ids outside the vocabulary. ThreadPin
 * forces a thread count so that parallel decoding can be compared with a single-thread run.
 */
#include <gtest/gtest.h>

#include <random>

#include "fixtures.h"
#include "common/parallel.h"
#include "tokenizer/tokenizer.h"

namespace vorix {
namespace {

// Dereferences the result of decoder_vocab_from_tokens without a check, so every token list passed
// in must be one the builder accepts.
Tokenizer with_tokens(std::vector<std::string> tokens, DecodeMode mode,
                      PostProcessor pp = NoPostProcessor{}) {
    Tokenizer t;
    t.decoder_vocab = *decoder_vocab_from_tokens(std::move(tokens), mode);
    t.post_processor = std::move(pp);
    return t;
}

// Sets the thread-count override for one scope; the destructor resets it to 0 rather than to the
// previous value, so pins must not be nested.
struct ThreadPin {
    explicit ThreadPin(std::uint64_t n) { set_thread_count_override(n); }
    ~ThreadPin() { set_thread_count_override(0); }
};

TEST(DecoderVocab, OffsetsAndEmptyTokens) {
    auto v = decoder_vocab_from_tokens({"ab", "", "c"}, DecodeMode::Concat);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->token_bytes, "abc");
    // The offsets hold one more entry than there are tokens, and token i spans [off[i], off[i+1]).
    // The empty token 1 shows as the equal pair 2, 2.
    EXPECT_EQ(v->token_offsets, (std::vector<std::uint32_t>{0, 2, 2, 3}));
    EXPECT_EQ(vocab_size(*v), 3u);
    EXPECT_EQ(token_view(*v, 1), "");
}

TEST(Decode, ModesTable) {
    // Ids 8 to 11 carry the marker that MetaspaceJoin turns into spaces, id 12 is the Bos id and
    // id 13 is empty.
    const std::vector<std::string> tokens = {
        "\xC3", "\xA9", "un", "##aff", "##able", "!", "##x", "##", "\xE2\x96\x81Hello",
        "\xE2\x96\x81world", "\xE2\x96\x81\xE2\x96\x81" "a", "a\xE2\x96\x81" "b", "[S]", ""};
    struct Case {
        DecodeMode mode;
        std::vector<TokenId> ids;
        std::optional<std::string> text;
        NormalizerKind normalizer = NormalizerKind::MetaspacePrepend;  // puts a marker in front
    } cases[] = {
        {DecodeMode::Concat, {}, ""},
        {DecodeMode::WordPieceJoin, {}, ""},
        {DecodeMode::MetaspaceJoin, {}, ""},
        {DecodeMode::Concat, {0, 1}, "\xC3\xA9"},
        {DecodeMode::Concat, {0}, std::nullopt},
        {DecodeMode::MetaspaceJoin, {0, 1}, "\xC3\xA9"},  // one character over two tokens
        {DecodeMode::WordPieceJoin, {0, 1}, std::nullopt},  // a space between the bytes
        {DecodeMode::MetaspaceJoin, {0}, std::nullopt},
        {DecodeMode::WordPieceJoin, {1, 2}, std::nullopt},
        {DecodeMode::WordPieceJoin, {2, 3, 4, 5}, "unaffable !"},
        {DecodeMode::WordPieceJoin, {6}, "x"},
        {DecodeMode::WordPieceJoin, {2, 7}, "un"},
        {DecodeMode::WordPieceJoin, {12, 2}, "un"},       // a skipped special adds no space
        {DecodeMode::WordPieceJoin, {2, 13}, "un "},      // an empty token after text: the space
        {DecodeMode::MetaspaceJoin, {8, 9}, "Hello world"},
        {DecodeMode::MetaspaceJoin, {10}, " a"},
        {DecodeMode::MetaspaceJoin, {11}, "a b"},
        {DecodeMode::MetaspaceJoin, {12, 12}, ""},
        {DecodeMode::Concat, {12, 2}, "[S]un"},           // mode 0 keeps special ids
        {DecodeMode::Concat, {2, 999, 5}, "un!"},         // ids outside the vocabulary skipped
        {DecodeMode::MetaspaceJoin, {999, 8}, "Hello"},
        {DecodeMode::Concat, {0xFFFFFFFFu}, ""},
        // Spaces only replaced: the leading one was in the text.
        {DecodeMode::MetaspaceJoin, {8, 9}, " Hello world", NormalizerKind::MetaspaceReplace},
        {DecodeMode::MetaspaceJoin, {10}, "  a", NormalizerKind::MetaspaceReplace},
        {DecodeMode::MetaspaceJoin, {12, 9}, " world", NormalizerKind::Identity},
        {DecodeMode::MetaspaceJoin, {10}, " a", NormalizerKind::NfkcMetaspace},
        {DecodeMode::MetaspaceJoin, {10}, " a", NormalizerKind::MetaspacePrependAlways},
        {DecodeMode::WordPieceJoin, {2, 3}, "unaff", NormalizerKind::MetaspaceReplace},
    };
    // Every case uses Bos{12}, so id 12 is the special id that the join modes drop and Concat
    // keeps.
    for (const Case& c : cases) {
        Tokenizer t = with_tokens(tokens, c.mode, Bos{12});
        t.normalizer_kind = c.normalizer;
        // A nullopt expectation means decode refused the result, as with the lone first byte of a
        // two-byte character.
        EXPECT_EQ(decode(t, c.ids), c.text) << static_cast<int>(c.mode) << " " << ::testing::PrintToString(c.ids);
    }
}

TEST(Decode, AddedTokensPastTheVocabulary) {
    // Ids 3 ("<t>") and 5 ("<b>", the post-processor's) lie past the three vocabulary tokens; 4
    // and 6 are held by nothing. Of repeated ids the later text counts.
    const std::vector<AddedToken> added = {
        {0, "ab"}, {3, "<x>"}, {3, "<t>"}, {5, "<b>"}, {1, ""}};
    struct Case {
        DecodeMode mode;
        std::vector<TokenId> ids;
        std::string text;
    } cases[] = {
        {DecodeMode::Concat, {5, 0, 3, 1, 4, 2, 6}, "<b>ab<t>\xE2\x96\x81" "cd"},
        {DecodeMode::Concat, {3, 3}, "<t><t>"},
        {DecodeMode::MetaspaceJoin, {5, 0, 3, 1, 2}, "ab<t> cd"},
        {DecodeMode::WordPieceJoin, {5, 0, 3, 2}, "ab <t> cd"},
    };
    for (const Case& c : cases) {
        // Vocabulary ids are 0 to 2, with the marker at id 1; the added ids 3 and 5 lie past it.
        Tokenizer t = with_tokens({"ab", "\xE2\x96\x81", "cd"}, c.mode, Bos{5});
        build_added_tokens_matcher(t, added);
        EXPECT_EQ(decode(t, c.ids), c.text) << ::testing::PrintToString(c.ids);
        // In Concat mode decode_bytes must give the same bytes as decode for these ids.
        if (c.mode == DecodeMode::Concat) {
            EXPECT_EQ(decode_bytes(t, c.ids), c.text);
        }
    }
    Tokenizer t = with_tokens({"ab", "\xE2\x96\x81", "cd"}, DecodeMode::Concat, Bos{5});
    build_added_tokens_matcher(t, added);
    // Added tokens do not grow vocab_size. get_vocab counts 5: the three vocabulary tokens plus
    // "<t>" and "<b>". "<x>" lost id 3 to the later "<t>", so it no longer maps to an id.
    EXPECT_EQ(vocab_size(t.decoder_vocab), 3u);
    EXPECT_EQ(id_to_token(t, 3), "<t>");
    EXPECT_EQ(id_to_token(t, 4), std::nullopt);
    EXPECT_EQ(token_to_id(t, "<t>"), 3u);
    EXPECT_EQ(token_to_id(t, "<x>"), std::nullopt);
    EXPECT_EQ(get_vocab(t).size(), 5u);
}

TEST(Decode, BytesKeepEverything) {
    // MetaspaceJoin mode, yet decode_bytes keeps the Bos id's text, the invalid byte and the raw
    // marker bytes; only the out-of-range id 7 is dropped.
    Tokenizer t = with_tokens({"\xFF", "[S]", "\xE2\x96\x81x"}, DecodeMode::MetaspaceJoin, Bos{1});
    const std::vector<TokenId> ids = {1, 0, 2, 7};
    EXPECT_EQ(decode_bytes(t, ids), "[S]\xFF\xE2\x96\x81x");
    EXPECT_EQ(decode_bytes(t, std::vector<TokenId>{}), "");
}

TEST(Decode, ParallelRoadGivesTheSequentialBytes) {
    std::vector<std::string> tokens;
    // Token b is byte b repeated 1 + b % 3 times, so tokens are 1 to 3 bytes long. Examples: id 0
    // is one byte and id 2 is three.
    for (int b = 0; b < 256; ++b) tokens.emplace_back(std::string(1 + b % 3, static_cast<char>(b)));
    Tokenizer t = with_tokens(tokens, DecodeMode::Concat);
    std::mt19937 rng(1);
    // Sizes on either side of 50000 and one well above it.
    for (std::size_t n : {std::size_t{49999}, std::size_t{50000}, std::size_t{123457}}) {
        std::vector<TokenId> ids(n);
        // Ids 256 to 259 have no token and must be dropped by every thread split.
        for (TokenId& id : ids) id = rng() % 260;  // a few outside the vocabulary
        std::string sequential;
        {
            ThreadPin pin(1);
            sequential = decode_bytes(t, ids);
        }
        for (std::uint64_t threads : {2, 3, 8}) {
            ThreadPin pin(threads);
            EXPECT_EQ(decode_bytes(t, ids), sequential) << n << " ids, " << threads << " threads";
        }
    }
}

TEST(Decode, ConcatChecksUtf8AcrossTheWholeParallelResult) {
    Tokenizer t = with_tokens({"\xC3", "\xA9", "a"}, DecodeMode::Concat);
    std::vector<TokenId> ids;
    for (int i = 0; i < 40000; ++i) {
        ids.push_back(0);
        ids.push_back(1);
    }
    ThreadPin pin(3);  // runs of 26,667 ids: a cut falls between C3 and A9
    auto text = decode(t, ids);
    ASSERT_TRUE(text);
    // 40000 pairs of two one-byte tokens give 80000 bytes.
    EXPECT_EQ(text->size(), 80000u);
    // A trailing lone first byte leaves the whole result invalid UTF-8, so decode returns nothing.
    ids.push_back(0);
    EXPECT_FALSE(decode(t, ids));
}

}  // namespace
}  // namespace vorix
