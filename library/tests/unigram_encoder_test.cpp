#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/unigram.h"
#include "hf/from_json.h"
#include "tokenizer/tokenizer.h"

namespace vorix {
namespace {

struct Piece {
    std::string bytes;
    float score;
};

// Ids are positions; "<0xAB>" names are decoded to their byte and listed as byte pieces.
UnigramEncoder make(const std::vector<Piece>& pieces, TokenId unk_id = 0,
                    bool byte_fallback = false) {
    std::vector<VocabEntry> entries;
    ByteTable bytes = empty_byte_table();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string b = pieces[i].bytes;
        if (b.size() == 6 && b.starts_with("<0x")) {
            const auto v = static_cast<unsigned char>(std::stoi(b.substr(3, 2), nullptr, 16));
            bytes[v] = static_cast<TokenId>(i);
            b = std::string(1, static_cast<char>(v));
        }
        entries.push_back({static_cast<TokenId>(i), b, pieces[i].score});
    }
    auto [enc, table] = unigram_encoder_from_json(entries, unk_id, bytes, byte_fallback);
    EXPECT_EQ(table.size(), pieces.size());
    return std::move(enc);
}

using Ids = std::vector<TokenId>;

TEST(UnigramEncoder, BestTotalAndTies) {
    struct Case {
        std::vector<Piece> vocab;
        std::string text;
        Ids ids;
    };
    const Case cases[] = {
        {{{"<unk>", 0}, {"a", -1}, {"b", -1}, {"ab", -1.5}}, "", {}},
        {{{"<unk>", 0}, {"a", -1}, {"b", -1}, {"ab", -1.5}}, "ab", {3}},
        {{{"<unk>", 0}, {"a", -1}, {"b", -1}, {"ab", -2.5}}, "ab", {1, 2}},
        // Equal totals: the first candidate offered for a position (the earliest start) stays.
        {{{"<unk>", 0}, {"a", -1}, {"b", -1}, {"ab", -2}}, "ab", {3}},
        // An uncovered character is one unknown id over all its bytes; a run of them is one.
        {{{"<unk>", 0}, {"a", -1}}, "a\xE2\x82\xAC", {1, 0}},
        {{{"<unk>", 0}, {"a", -1}}, "\xE2\x82\xAC\xE2\x82\xAC" "a", {0, 1}},
        // A position that only a longer token reaches still has the unknown id to go on with:
        // [unk, bc] (-100.5) beats [ab, unk] (-101).
        {{{"<unk>", 0}, {"ab", -1}, {"bc", -0.5}}, "abc", {0, 2}},
        // A token that is literally the unknown piece joins the run it stands beside.
        {{{"<unk>", 0}, {"a", -1}}, "<unk>\xE2\x82\xAC", {0}},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_unigram(make(c.vocab), c.text), c.ids) << c.text;
}

TEST(UnigramEncoder, BytePiecesStayOutOfTheLattice) {
    // Converted vocabularies give the byte pieces 0.0; they must not beat real tokens.
    const std::vector<Piece> vocab = {{"<unk>", 0},     {"\xE4\xB8\xAD", -8}, {"<0xE4>", 0},
                                      {"<0xB8>", 0},    {"<0xAD>", 0},        {"<0xE6>", 0},
                                      {"<0x96>", 0},    {"<0x87>", 0},        {"a", -1}};
    const std::string zhong = "\xE4\xB8\xAD", wen = "\xE6\x96\x87";  // 中, 文 (no token)
    EXPECT_EQ(encode_unigram(make(vocab, 0, false), zhong), (Ids{1}));
    EXPECT_EQ(encode_unigram(make(vocab, 0, true), zhong), (Ids{1}));
    // Without byte fallback an uncovered character is the unknown id, with it its byte pieces.
    EXPECT_EQ(encode_unigram(make(vocab, 0, false), "a" + wen + zhong), (Ids{8, 0, 1}));
    EXPECT_EQ(encode_unigram(make(vocab, 0, true), "a" + wen + zhong), (Ids{8, 5, 6, 7, 1}));
    // A run of uncovered characters whose bytes lack a piece stays one unknown id.
    EXPECT_EQ(encode_unigram(make(vocab, 0, true), wen + "\xE2\x82\xAC"), (Ids{0}));
    // The raw byte alone is no token of the lattice either.
    EXPECT_EQ(encode_unigram(make(vocab, 0, false), "\xE4"), (Ids{0}));
}

// (place among the piece's ids, bytes covered) of the ids whose stored bytes are not those.
using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

Spans spans_of(const std::vector<UnigramSpan>& inexact) {
    Spans out;
    for (const UnigramSpan& s : inexact) out.emplace_back(s.index, s.covered);
    return out;
}

TEST(UnigramEncoder, SpansNameWhatTheUnknownIdAndBytePiecesCover) {
    const std::string euro = "\xE2\x82\xAC", wen = "\xE6\x96\x87", zhong = "\xE4\xB8\xAD";
    const std::vector<Piece> vocab = {{"<unk>", 0},  {zhong, -8},   {"<0xE4>", 0}, {"<0xB8>", 0},
                                      {"<0xAD>", 0}, {"<0xE6>", 0}, {"<0x96>", 0}, {"<0x87>", 0},
                                      {"a", -1},     {"ab", -1.5}};
    struct Case {
        bool byte_fallback;
        std::string text;
        Ids ids;
        Spans inexact;
    };
    const Case cases[] = {
        {false, "", {}, {}},
        {false, "ab" + zhong + "a", {9, 1, 8}, {}},
        // The unknown id covers its whole run, not the 5 bytes it stores.
        {false, "a" + euro + wen + "{a", {8, 0, 8}, {{1, 7}}},
        {false, "{" + zhong + "}", {0, 1, 0}, {{0, 1}, {2, 1}}},
        // Byte pieces cover one byte each; a run without pieces for all its bytes stays unknown.
        {true, "a" + wen + zhong, {8, 5, 6, 7, 1}, {{1, 1}, {2, 1}, {3, 1}}},
        {true, wen + euro, {0}, {{0, 6}}},
    };
    for (const Case& c : cases) {
        const UnigramEncoder enc = make(vocab, 0, c.byte_fallback);
        // Appended after what the ids held; places count from the piece's first id.
        Ids ids{42};
        std::vector<UnigramSpan> inexact;
        encode_unigram_spans_into(enc, c.text, ids, inexact);
        EXPECT_EQ(Ids(ids.begin() + 1, ids.end()), c.ids) << c.text;
        EXPECT_EQ(spans_of(inexact), c.inexact) << c.text;
    }
    // Past the chunk target the ids are those of encode, and the places run on across chunks.
    const UnigramEncoder enc = make({{"<unk>", 0}, {"\xE2\x96\x81" "ab", -2}, {"a", -5}});
    std::string long_piece;
    while (long_piece.size() <= kUnigramChunkTarget)
        long_piece += "\xE2\x96\x81" "ab{" + euro + "a";
    Ids ids;
    std::vector<UnigramSpan> inexact;
    encode_unigram_spans_into(enc, long_piece, ids, inexact);
    EXPECT_EQ(ids, encode_unigram(enc, long_piece));
    ASSERT_EQ(inexact.size() * 3, ids.size());
    for (std::size_t i = 0; i < inexact.size(); ++i) {
        EXPECT_EQ(inexact[i].index, 3 * i + 1);
        EXPECT_EQ(inexact[i].covered, 4u);
    }
}

TEST(UnigramEncoder, ScoresAreKeptFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    UnigramEncoder enc = make({{"<unk>", 0}, {"a", -inf}, {"b", nan}, {"ab", -1}});
    for (float s : enc.scores) EXPECT_TRUE(std::isfinite(s));
    EXPECT_EQ(encode_unigram(enc, "abba"), (Ids{3, 2, 1}));
}

TEST(UnigramEncoder, GreedyRoadTakesTheLongestToken) {
    UnigramEncoder enc = make({{"<unk>", 0}, {"a", -1}, {"ab", -1}, {"abc", -1}, {"<0x7A>", 0}},
                              0, true);
    Ids ids;
    encode_unigram_greedy_into(enc, "abcabz\xE2\x82\xAC", ids);
    // "z" has a byte piece; the bytes of "€" have none.
    EXPECT_EQ(ids, (Ids{3, 2, 4, 0, 0, 0}));
}

TEST(UnigramEncoder, ChunkedRoadCutsAtMarksAndHardWhenNoneIsNear) {
    const std::string mark = "\xE2\x96\x81";
    UnigramEncoder enc = make({{"<unk>", 0}, {mark, -1}, {mark + "ab", -2}, {"ab", -3}, {"a", -5},
                               {"\xE4\xB8\xAD", -4}});
    auto encode_whole = [&](const std::string& s) {
        Ids ids;
        encode_unigram_into(enc, s, ids);
        return ids;
    };
    auto chunked = [&](const std::string& s, std::size_t target) {
        Ids ids;
        encode_unigram_chunked_into(enc, s, target, ids);
        return ids;
    };
    std::string words;
    for (int i = 0; i < 200; ++i) words += mark + "ab";
    // Cuts fall before marks, so the words come out as they do whole.
    EXPECT_EQ(chunked(words, 64), encode_whole(words));

    // No mark at all, or one long run of them: chunks are cut at character boundaries and stay
    // within twice the target.
    std::string cjk;
    for (int i = 0; i < 1000; ++i) cjk += "\xE4\xB8\xAD";
    EXPECT_EQ(chunked(cjk, 64), Ids(1000, 5));
    std::string run;
    for (int i = 0; i < 1000; ++i) run += mark;
    EXPECT_EQ(chunked(run, 64), Ids(1000, 1));
    Ids expected = {4};
    expected.insert(expected.end(), 999, 1);
    expected.push_back(2);
    EXPECT_EQ(chunked("a" + run + "ab", 64), expected);

    // The dispatch sends a piece over 4 MiB through the cuts.
    std::string big;
    while (big.size() <= kUnigramChunkTarget) big += mark + "ab";
    EXPECT_EQ(encode_piece(Encoder{std::move(enc)}, big), Ids(big.size() / 5, 2));
}

TEST(UnigramEncoder, FromTkzPartsEncodesAlike) {
    UnigramEncoder a = make({{"<unk>", 0}, {"a", -1}, {"b", -1}, {"ab", -1.5}, {"<0x63>", 0}}, 0,
                            true);
    const std::vector<std::string> tokens = {"<unk>", "a", "b", "ab", "c"};
    UnigramEncoder b = unigram_encoder_from_tkz(a.automaton, a.scores, a.token_lengths, a.unk_id,
                                                a.byte_table, tokens);
    EXPECT_TRUE(b.byte_fallback);
    EXPECT_EQ(b.vocab_count, 5u);
    for (const std::string text : {"abab", "abcd", "ba"})
        EXPECT_EQ(encode_unigram(b, text), encode_unigram(a, text)) << text;
}

std::string unigram_json(const std::string& vocab, const std::string& extra = "") {
    return R"({"normalizer": {"type": "Precompiled", "precompiled_charsmap": ""},
        "pre_tokenizer": {"type": "Metaspace", "replacement": "▁", "prepend_scheme": "always"},
        "model": {"type": "Unigram", "unk_id": 0, )" +
           extra + R"("vocab": )" + vocab + "}}";
}

TEST(UnigramLoading, PositionsAreIdsAndModeTwoDecodes) {
    // The malformed element keeps its place: "b" is id 3, and "x" matches nothing.
    auto t = from_json_str(unigram_json(
        R"([["<unk>", 0.0], ["a", -1.0], "x", ["b", -2], ["▁", -1], ["▁Hello", -3], ["▁world", -3]])"));
    ASSERT_TRUE(t.has_value()) << to_string(t.error());
    EXPECT_EQ(encoder_kind(t->encoder), EncoderKind::Unigram);
    EXPECT_EQ(t->normalizer_kind, NormalizerKind::NfkcMetaspace);
    EXPECT_EQ(vocab_size(t->decoder_vocab), 7u);
    EXPECT_EQ(encode_piece(t->encoder, "ab"), (Ids{1, 3}));
    EXPECT_EQ(encode_piece(t->encoder, "x"), (Ids{0}));
    EXPECT_EQ(encode(*t, "Hello  world", false).ids, (Ids{5, 6}));
    const Ids ids = {5, 6};
    EXPECT_EQ(decode(*t, ids), "Hello world");
}

TEST(UnigramLoading, HostileVocabulariesLoadOrFailCleanly) {
    // A score beyond f32 stays finite, so the lattice keeps its path.
    auto t = from_json_str(unigram_json(R"([["<unk>", 0.0], ["a", -1e39], ["b", 1e39]])"));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(encode_piece(t->encoder, "ab"), (Ids{1, 2}));

    // One piece of 1 MB.
    t = from_json_str(unigram_json(R"([["<unk>", 0.0], [")" + std::string(1 << 20, 'a') +
                                   R"(", -1.0], ["a", -2.0]])"));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(encode_piece(t->encoder, "aaa"), (Ids{2, 2, 2}));

    // Many pieces (a million load too; the automaton tests build a million such patterns).
    std::string many = R"([["<unk>", 0.0])";
    for (int i = 0; i < 100'000; ++i) many += R"(,["p)" + std::to_string(i) + R"(", -1.0])";
    many += "]";
    t = from_json_str(unigram_json(many));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(vocab_size(t->decoder_vocab), 100'001u);
    EXPECT_EQ(encode_piece(t->encoder, "p99999"), (Ids{100'000}));
}

}  // namespace
}  // namespace vorix
