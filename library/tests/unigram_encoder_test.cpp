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
    // Past the window's target the places run on across windows, and an unknown run that
    // windows let go inside stays one span.
    const UnigramEncoder enc = make({{"<unk>", 0}, {"\xE2\x96\x81" "ab", -2}, {"a", -5}});
    std::string long_piece;
    for (int i = 0; i < 100; ++i) long_piece += "\xE2\x96\x81" "ab{" + euro + "a";
    for (const std::size_t target : {std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
        Ids ids;
        std::vector<UnigramSpan> inexact;
        encode_unigram_spans_into(enc, long_piece, ids, inexact, target);
        EXPECT_EQ(ids, encode_unigram(enc, long_piece)) << target;
        ASSERT_EQ(inexact.size() * 3, ids.size()) << target;
        for (std::size_t i = 0; i < inexact.size(); ++i) {
            EXPECT_EQ(inexact[i].index, 3 * i + 1);
            EXPECT_EQ(inexact[i].covered, 4u);
        }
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

std::string repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

TEST(UnigramEncoder, WindowsGiveTheIdsOfOnePass) {
    const std::string mark = "\xE2\x96\x81", hug = "\xF0\x9F\xA4\x97", euro = "\xE2\x82\xAC";
    struct Case {
        const char* what;
        std::vector<Piece> vocab;
        bool byte_fallback;
        std::string text;
        Ids ids;  // of one pass; empty: only compared with one pass
    };
    const std::vector<Piece> words = {{"<unk>", 0}, {mark, -1}, {mark + "ab", -2}, {"ab", -3},
                                      {"a", -5}};
    std::vector<Piece> hug_bytes = words;
    for (const char* b : {"<0xF0>", "<0x9F>", "<0xA4>", "<0x97>"}) hug_bytes.push_back({b, 0});
    Ids unknown_run = {1, 0, 2};
    const Case cases[] = {
        {"words", words, false, repeat(mark + "ab", 40), Ids(40, 2)},
        {"an unknown run is one id", words, false, mark + repeat(hug, 40) + mark + "ab",
         unknown_run},
        // The run's bytes all have pieces but the last character's: one unknown id.
        {"a byte-fallback run", hug_bytes, true, mark + repeat(hug, 40) + euro + mark + "ab",
         unknown_run},
        {"a token holds a mark inside", {{"<unk>", 0}, {mark, -1}, {"a", -1}, {"b", -1},
                                         {"a" + mark + "b", -1}},
         false, repeat("a" + mark + "b", 30), Ids(30, 4)},
        // Next to a total of -1e31 the tail's scores are lost in rounding: [xy] ties with
        // [x, y] and, offered first, stays; counted from 0 [x, y] would win.
        {"totals as they stand", {{"<unk>", 0}, {"Z", -1e30f}, {mark, -1}, {"xy", -1},
                                  {"x", -0.25}, {"y", -0.5}},
         false, repeat("Z", 10) + mark + "xy", [] {
             Ids ids(10, 1);
             ids.insert(ids.end(), {2, 3});
             return ids;
         }()},
        // Every position is passed by a token: no place to let go, the window grows.
        {"no place to let go", {{"<unk>", 0}, {"a", -1}, {"aa", -1.5}, {"aaa", -2.2}}, false,
         repeat("a", 200), {}},
        // Tokens cross every position, but the best paths meet again at each "abc".
        {"paths meet", {{"<unk>", 0}, {"a", -1}, {"b", -1}, {"c", -1}, {"ab", -1.5},
                        {"bc", -1.6}, {"ca", -1.7}, {"abc", -2}},
         false, repeat("abc", 100), Ids(100, 7)},
        // A stray lead byte's unknown step runs over the mark after it.
        {"a stray lead byte", words, false, repeat("\xF0" + mark + "ab", 20), {}},
        // The unknown id is also the mark's token, which joins the runs beside it.
        {"unk_id is a token", {{mark, -1}, {"a", -1}}, false, repeat(hug + mark + hug + "a", 10),
         [] {
             Ids ids;
             for (int i = 0; i < 10; ++i) ids.insert(ids.end(), {0, 1});
             return ids;
         }()},
    };
    for (const Case& c : cases) {
        const UnigramEncoder enc = make(c.vocab, 0, c.byte_fallback);
        Ids one_pass, one_pass_spans_ids;
        std::vector<UnigramSpan> one_pass_spans;
        encode_unigram_into(enc, c.text, one_pass, c.text.size());
        encode_unigram_spans_into(enc, c.text, one_pass_spans_ids, one_pass_spans,
                                  c.text.size());
        if (!c.ids.empty()) {
            EXPECT_EQ(one_pass, c.ids) << c.what;
        }
        for (std::size_t target = 1; target < c.text.size(); target += 1 + target / 4) {
            Ids ids;
            encode_unigram_into(enc, c.text, ids, target);
            EXPECT_EQ(ids, one_pass) << c.what << ", target " << target;
            Ids spans_ids;
            std::vector<UnigramSpan> spans;
            encode_unigram_spans_into(enc, c.text, spans_ids, spans, target);
            EXPECT_EQ(spans_ids, one_pass) << c.what << ", target " << target;
            EXPECT_EQ(spans_of(spans), spans_of(one_pass_spans))
                << c.what << ", target " << target;
        }
    }
    // The dispatch lets a piece past the target go in windows.
    const UnigramEncoder enc = make(words);
    const std::string big = repeat(mark + "ab" + hug, kUnigramWindowTarget / 5);
    Ids one_pass;
    encode_unigram_into(enc, big, one_pass, big.size());
    EXPECT_EQ(encode_piece(Encoder{enc}, big), one_pass);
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
