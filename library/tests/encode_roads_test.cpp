#include <gtest/gtest.h>

#include <random>

#include "fixtures.h"
#include "tokenizer/long_text.h"
#include "common/parallel.h"
#include "tokenizer/tokenizer.h"

namespace vorix {
namespace {

using testing::simple_tokenizer;

struct ThreadPin {
    explicit ThreadPin(std::uint64_t n) { set_thread_count_override(n); }
    ~ThreadPin() { set_thread_count_override(0); }
};

// ids: a=0 b=1 c=2 ' '=3 ab=4 abc=5; no merge involves a space, so cuts at spaces change no id.
Tokenizer abc_tokenizer() {
    return simple_tokenizer({"a", "b", "c", " ", "ab", "abc"}, {{"a", "b"}, {"ab", "c"}});
}

TEST(PairEncoding, LayoutsAndTypes) {
    Tokenizer t = abc_tokenizer();
    t.post_processor = ClsSep{101, 102};
    Encoding e = encode_pair(t, "ab abc", "c", true);
    EXPECT_EQ(e.ids, (std::vector<TokenId>{101, 4, 3, 5, 102, 2, 102}));
    EXPECT_EQ(e.type_ids, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(e.attention_mask, std::vector<std::uint8_t>(7, 1));
    e = encode_pair(t, "ab abc", "c", false);
    EXPECT_EQ(e.ids, (std::vector<TokenId>{4, 3, 5, 2}));
    EXPECT_EQ(e.type_ids, (std::vector<std::uint8_t>{0, 0, 0, 1}));
    t.post_processor = Bos{9};
    EXPECT_EQ(encode_pair(t, "", "c", true).ids, (std::vector<TokenId>{9, 9, 2}));
}

TEST(SingleEncoding, UnpaddedIntoReplacesTheBuffer) {
    Tokenizer t = abc_tokenizer();
    t.truncation = TruncationParams{4, 0, TruncationStrategy::LongestFirst, Direction::Left};
    PaddingParams fixed;
    fixed.strategy = {PaddingStrategyKind::Fixed, 9};
    fixed.direction = Direction::Left;
    t.padding = fixed;
    const PostProcessor layouts[] = {NoPostProcessor{}, ClsSep{101, 102}, Bos{9},
                                     Template{{7, 8}, {6}, {}, {}, {}, {}}};
    for (const PostProcessor& pp : layouts) {
        t.post_processor = pp;
        for (bool special : {false, true}) {
            std::vector<TokenId> ids{42, 42, 42, 42, 42, 42, 42, 42, 42, 42};
            encode_unpadded_into(t, "abc a b ab", special, ids);
            Encoding e = encode(t, "abc a b ab", special);
            // `encode` pads to 9 on the left; without the padding the ids are the same.
            e.ids.erase(e.ids.begin(), e.ids.begin() + static_cast<std::ptrdiff_t>(9 - ids.size()));
            EXPECT_EQ(ids, e.ids) << pp.index() << special;
        }
    }
    EXPECT_TRUE(pads_single(t));
    t.padding->strategy = {PaddingStrategyKind::BatchLongest, 0};
    EXPECT_FALSE(pads_single(t));
}

TEST(PairEncoding, TruncationAndNoPadding) {
    Tokenizer t = abc_tokenizer();
    t.truncation = TruncationParams{4, 0, TruncationStrategy::OnlySecond, Direction::Right};
    // 5 ids and 3 ids without special tokens: the second loses all of its ids.
    EXPECT_EQ(encode_pair(t, "a a a", "c c", false).ids, (std::vector<TokenId>{0, 3, 0, 3, 0}));
    t.post_processor = ClsSep{101, 102};
    t.truncation = TruncationParams{7, 0, TruncationStrategy::LongestFirst, Direction::Right};
    PaddingParams fixed;
    fixed.strategy = {PaddingStrategyKind::Fixed, 64};
    t.padding = fixed;
    // 6 and 2 ids, target 7 - 3 = 4: the first is cut to 2.
    Encoding e = encode_pair(t, "a a a ", "cc", true);
    EXPECT_EQ(e.ids, (std::vector<TokenId>{101, 0, 3, 102, 2, 2, 102}));
}

TEST(BatchEncoding, OrderAndPaddingWhateverTheThreadCount) {
    Tokenizer t = abc_tokenizer();
    std::vector<std::string> owned;
    std::mt19937 rng(3);
    for (int i = 0; i < 100; ++i) owned.push_back(std::string(rng() % 12, "abc "[rng() % 4]));
    std::vector<std::string_view> texts(owned.begin(), owned.end());
    std::vector<Encoding> expected;
    for (auto text : texts) expected.push_back(encode(t, text, false));
    for (std::uint64_t threads : {1, 2, 8, 99, 100, 101}) {
        ThreadPin pin(threads);
        std::vector<Encoding> got = encode_batch(t, texts, false);
        ASSERT_EQ(got.size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(got[i].ids, expected[i].ids);
        std::vector<std::uint64_t> counts = count_tokens_batch(t, texts);
        for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(counts[i], expected[i].ids.size());
    }
    EXPECT_TRUE(encode_batch(t, std::vector<std::string_view>{}, false).empty());
}

TEST(BatchEncoding, PaddingTargets) {
    Tokenizer t = abc_tokenizer();
    const std::vector<std::string_view> texts = {"a a", "a a a", ""};  // 3, 5 and 0 ids
    PaddingParams params;
    params.pad_id = 7;
    t.padding = params;
    std::vector<Encoding> got = encode_batch(t, texts, false);
    for (const Encoding& e : got) EXPECT_EQ(e.ids.size(), 5u);
    EXPECT_EQ(got[0].attention_mask, (std::vector<std::uint8_t>{1, 1, 1, 0, 0}));
    t.padding->pad_to_multiple_of = 4;
    for (const Encoding& e : encode_batch(t, texts, false)) EXPECT_EQ(e.ids.size(), 8u);
    t.padding->strategy = {PaddingStrategyKind::Fixed, 4};
    t.padding->pad_to_multiple_of = std::nullopt;
    got = encode_batch(t, texts, false);
    EXPECT_EQ(got[0].ids.size(), 4u);
    EXPECT_EQ(got[1].ids.size(), 5u);  // longer than the target: kept
    t.truncation = TruncationParams{1, 0, TruncationStrategy::LongestFirst, Direction::Right};
    EXPECT_EQ(count_tokens_batch(t, texts), (std::vector<std::uint64_t>{3, 5, 0}));
}

TEST(Offsets, TouchWithoutPreTokenizerAndSpecialsByPosition) {
    Tokenizer t = abc_tokenizer();
    Encoding e = encode_with_offsets(t, "abc ab", false);
    EXPECT_EQ(e.ids, (std::vector<TokenId>{5, 3, 4}));
    EXPECT_EQ(e.offsets, (std::vector<Offset>{{0, 3}, {3, 4}, {4, 6}}));
    // The cls id is also a text token here (id 3, the space): it keeps its own offset.
    t.post_processor = ClsSep{3, 0};
    e = encode_with_offsets(t, "abc ab", true);
    EXPECT_EQ(e.ids, (std::vector<TokenId>{3, 5, 3, 4, 0}));
    EXPECT_EQ(e.offsets, (std::vector<Offset>{{0, 0}, {0, 3}, {3, 4}, {4, 6}, {0, 0}}));
    t.truncation = TruncationParams{5, 0, TruncationStrategy::LongestFirst, Direction::Left};
    e = encode_with_offsets(t, "a b c", true);
    EXPECT_EQ(e.ids, (std::vector<TokenId>{3, 1, 3, 2, 0}));
    EXPECT_EQ(e.offsets, (std::vector<Offset>{{0, 0}, {2, 3}, {3, 4}, {4, 5}, {0, 0}}));
    PaddingParams pad;
    pad.strategy = {PaddingStrategyKind::Fixed, 7};
    pad.direction = Direction::Left;
    t.padding = pad;
    e = encode_with_offsets(t, "a", false);
    EXPECT_EQ(e.offsets, (std::vector<Offset>{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}}));
    EXPECT_EQ(e.ids.size(), 7u);
}

TEST(Offsets, ThreadsGiveTheSameResult) {
    Tokenizer t = abc_tokenizer();
    t.pre_tokenizer_kind = PreTokenizerKind::Gpt2;
    std::string text;
    std::mt19937 rng(5);
    while (text.size() < 30000) text += std::string(1 + rng() % 5, "abc"[rng() % 3]) + " ";
    Encoding one;
    {
        ThreadPin pin(1);
        one = encode_with_offsets(t, text, false);
    }
    for (std::uint64_t threads : {2, 3, 7}) {
        ThreadPin pin(threads);
        Encoding many = encode_with_offsets(t, text, false);
        EXPECT_EQ(many.ids, one.ids);
        EXPECT_EQ(many.offsets, one.offsets);
    }
    // The spans, taken from the text, give back what the tokens stand for.
    std::string joined;
    for (auto [s, e] : one.offsets) joined += text.substr(s, e - s);
    EXPECT_EQ(*decode(t, one.ids), joined);
}

// A tokenizer of `model` alone: no normalizer, pre-tokenizer or post-processor.
template <class Model>
Tokenizer plain_tokenizer(Model model, DecodeTable table, DecodeMode mode) {
    Tokenizer t;
    t.encoder.model = std::move(model);
    t.decoder_vocab = *decoder_vocab_from_tokens(std::move(table), mode);
    t.pre_tokenizer_kind = PreTokenizerKind::None;
    t.normalizer_kind = NormalizerKind::Identity;
    return t;
}

// Offsets that hold every invariant: in order, each inside the text.
void expect_inside(const Encoding& e, const std::string& text) {
    std::uint64_t last = 0;
    for (const auto& [start, end] : e.offsets) {
        EXPECT_LE(last, start) << text;
        EXPECT_LE(start, end) << text;
        EXPECT_LE(end, text.size()) << text;
        last = start;
    }
}

TEST(Offsets, TokensCoverTheBytesTheyStandFor) {
    struct Case {
        std::string text;
        std::vector<TokenId> ids;
        std::vector<Offset> offsets;
    };
    // a=0 b=1 ab=2: bytes without a token ("{", "}", " ", those of "€") are dropped and later
    // tokens keep their place; a token merged across dropped bytes covers them.
    const Case dropped[] = {
        {"ba{", {1, 0}, {{0, 1}, {1, 2}}},
        {"{{ab}a", {2, 0}, {{2, 4}, {5, 6}}},
        {"a{b", {2}, {{0, 3}}},
        {"{}", {}, {}},
        {"a\xE2\x82\xAC" "b b", {2, 1}, {{0, 5}, {6, 7}}},
    };
    Tokenizer t = simple_tokenizer({"a", "b", "ab"}, {{"a", "b"}});
    for (const Case& c : dropped) {
        const Encoding e = encode_with_offsets(t, c.text, false);
        EXPECT_EQ(e.ids, c.ids) << c.text;
        EXPECT_EQ(e.offsets, c.offsets) << c.text;
    }
    // Character symbols: a dropped character is skipped whole, even where it shares its first
    // byte with the next token ("\xC3\xA3" before "\xC3\xA9"); byte pieces cover their byte.
    const std::vector<std::string> sp_tokens = {"a", "b", "ab", "\xC3\xA9", "\xB8", "\xE4", "\xAD"};
    auto [sp, sp_table] = sentencepiece_encoder_from_json(
        testing::entries_of(sp_tokens), testing::merges_of(sp_tokens, {{"a", "b"}}), 256,
        ByteFallbackIds{4, 5, 6});
    const Tokenizer s = plain_tokenizer(std::move(sp), std::move(sp_table), DecodeMode::Concat);
    const Case chars[] = {
        {"\xC3\xA3\xC3\xA9", {3}, {{2, 4}}},
        {"a\xE6\x96\x87" "b", {2}, {{0, 5}}},
        {"a\xC3\xA3\xC3\xA9" "b\xE4\xB8\xAD", {0, 3, 1, 5, 4, 6},
         {{0, 1}, {3, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}}},
    };
    for (const Case& c : chars) {
        const Encoding e = encode_with_offsets(s, c.text, false);
        EXPECT_EQ(e.ids, c.ids) << c.text;
        EXPECT_EQ(e.offsets, c.offsets) << c.text;
    }
    // A damaged file whose stored bytes are longer than what the model matched ("ab" stored
    // as "abxyz"): no offset passes the end of the text, whatever else it says.
    t.decoder_vocab = *decoder_vocab_from_tokens({"a", "b", "abxyz"}, DecodeMode::Concat);
    for (const std::string text : {"abab", "{ab", "a{bab", "ab"}) {
        const Encoding e = encode_with_offsets(t, text, false);
        expect_inside(e, text);
        ASSERT_FALSE(e.offsets.empty()) << text;
        EXPECT_EQ(e.offsets.back().second, text.size()) << text;
    }
    t.pre_tokenizer_kind = PreTokenizerKind::Gpt2;
    for (const std::string text : {"ab ab{ ab", "ab", "a b"})
        expect_inside(encode_with_offsets(t, text, false), text);
}

TEST(Offsets, UnigramUnknownAndBytePiecesCoverTheirBytes) {
    // The byte piece of "{" stores its six-character name, as a damaged file could: it still
    // covers its one byte. "}" and "~" have none: each run of them is one unknown id.
    std::vector<VocabEntry> entries = testing::entries_of({"<unk>", "a", "<0x7B>", "ab"});
    ByteTable bytes = empty_byte_table();
    bytes['{'] = 2;
    auto [encoder, table] = unigram_encoder_from_json(entries, 0, bytes, true);
    const Tokenizer t =
        plain_tokenizer(std::move(encoder), std::move(table), DecodeMode::MetaspaceJoin);
    struct Case {
        std::string text;
        std::vector<TokenId> ids;
        std::vector<Offset> offsets;
    } cases[] = {
        {"a{", {1, 2}, {{0, 1}, {1, 2}}},
        {"}", {0}, {{0, 1}}},
        {"ab}~}a", {3, 0, 1}, {{0, 2}, {2, 5}, {5, 6}}},
        {"{{a", {2, 2, 1}, {{0, 1}, {1, 2}, {2, 3}}},
    };
    for (const Case& c : cases) {
        const Encoding e = encode_with_offsets(t, c.text, false);
        EXPECT_EQ(e.ids, c.ids) << c.text;
        EXPECT_EQ(e.offsets, c.offsets) << c.text;
    }
}

TEST(LongText, SameIdsAsOneThreadForSingleSpacedWords) {
    Tokenizer t = abc_tokenizer();
    t.pre_tokenizer_kind = PreTokenizerKind::Gpt2;
    std::string text;
    std::mt19937 rng(9);
    while (text.size() < 50000) text += std::string(1 + rng() % 6, "abc"[rng() % 3]) + " ";
    std::vector<TokenId> one;
    {
        ThreadPin pin(1);
        one = encode(t, text, false).ids;
    }
    for (std::uint64_t threads : {2, 4, 5, 16}) {
        ThreadPin pin(threads);
        EXPECT_EQ(encode(t, text, false).ids, one) << threads << " threads";
        EXPECT_EQ(count_tokens(t, text), one.size());
    }
}

TEST(LongText, RunsOfSpacesAreNotCut) {
    // With a merge of two spaces, a cut inside a run of spaces would change the ids next to it:
    // the built-in scanners' road cuts only before a single space, here nowhere.
    Tokenizer t = simple_tokenizer({"a", " ", "  "}, {{" ", " "}});
    t.pre_tokenizer_kind = PreTokenizerKind::Gpt2;
    const std::string text = std::string(9998, 'a') + "    " + std::string(10000, 'a');
    std::vector<TokenId> one;
    {
        ThreadPin pin(1);
        one = encode(t, text, false).ids;
    }
    ThreadPin pin(2);
    EXPECT_EQ(encode(t, text, false).ids, one);
    EXPECT_EQ(std::count(one.begin(), one.end(), 2u), 1);
    // Without a pre-tokenizer the text is never cut.
    t.pre_tokenizer_kind = PreTokenizerKind::None;
    std::vector<TokenId> whole = encode(t, text, false).ids;
    EXPECT_EQ(std::count(whole.begin(), whole.end(), 2u), 2);
}

}  // namespace
}  // namespace vorix
