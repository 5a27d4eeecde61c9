#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "encoder/encoder.h"
#include "fixtures.h"
#include "reference_merge.h"

namespace vorix {
namespace {

using testing::entries_of;
using testing::id_of;
using testing::merges_of;
using testing::reference_merge;

SimpleEncoder make(const std::vector<std::string>& tokens,
                   const std::vector<std::pair<std::string, std::string>>& merges) {
    return simple_encoder_from_json(entries_of(tokens), merges_of(tokens, merges), 256).first;
}

std::vector<TokenId> run(const SimpleEncoder& enc, std::string_view piece) {
    std::vector<TokenId> out;
    encode_simple_into(enc, piece, out);
    return out;
}

TEST(SimpleEncoder, TableOfPieces) {
    const std::vector<std::string> tokens = {"a", "b", "c", "aa", "ab", "abc", "bc", "cab"};
    const SimpleEncoder enc = make(tokens, {{"a", "a"}, {"b", "c"}, {"a", "b"}, {"ab", "c"}});
    auto id = [&](const std::string& t) { return id_of(tokens, t); };
    struct Case {
        std::string piece;
        std::vector<TokenId> ids;
    } cases[] = {
        {"", {}},
        {"a", {id("a")}},
        {"z", {}},                          // a byte without a token is dropped
        {"aaa", {id("aa"), id("a")}},       // equal ranks: the leftmost pair first
        {"aaaa", {id("aa"), id("aa")}},
        {"abc", {id("abc")}},               // whole-piece shortcut
        {"cab", {id("cab")}},               // a token the merges cannot build is still found whole
        {"cabx", {id("c"), id("ab")}},      // not a token: merges only, the unknown byte dropped
        {"azb", {id("ab")}},                // dropping a byte lets its neighbours merge
        {"abcabc", {id("a"), id("bc"), id("a"), id("bc")}},  // bc (rank 1) before ab (rank 2)
    };
    for (const Case& c : cases) EXPECT_EQ(run(enc, c.piece), c.ids) << "piece " << c.piece;
}

TEST(SimpleEncoder, WholePieceShortcutStopsAtSixteenBytes) {
    std::string t16(16, 'a'), t17(17, 'a');
    const std::vector<std::string> tokens = {"a", t16, t17};
    const SimpleEncoder enc = make(tokens, {});
    EXPECT_EQ(run(enc, t16), std::vector<TokenId>{1});
    EXPECT_EQ(run(enc, t17), std::vector<TokenId>(17, 0));  // 17 bytes are never looked up whole
}

TEST(SimpleEncoder, MergeTableRules) {
    // "x"+"y" joins to "xy", which is not a token: skipped, but it keeps its rank position.
    // The pair (a, b) appears twice: the first occurrence wins.
    const std::vector<std::string> tokens = {"a", "b", "x", "y", "ab", "ba", "ab2"};
    std::vector<MergePair> merges = merges_of(tokens, {{"x", "y"}, {"a", "b"}, {"b", "a"}});
    merges.emplace_back(0, 1);
    auto [enc, table] = simple_encoder_from_json(entries_of(tokens), merges, 256);
    EXPECT_EQ(enc.merge_map.size(), 2u);
    EXPECT_FALSE(enc.merge_map.contains(pair_key(2, 3)));
    EXPECT_EQ(enc.merge_map.at(pair_key(0, 1)).rank, 1u);
    EXPECT_EQ(enc.merge_map.at(pair_key(0, 1)).merged, 4u);
    EXPECT_EQ(enc.merge_map.at(pair_key(1, 0)).rank, 2u);
    EXPECT_EQ(table, tokens);
    // Merge ids outside the vocabulary are ignored rather than read.
    merges.emplace_back(99, 0);
    EXPECT_EQ(simple_encoder_from_json(entries_of(tokens), merges, 256).first.merge_map.size(), 2u);
}

TEST(SimpleEncoder, DuplicateTokensKeepLowestByteIdAndHighestWordId) {
    const std::vector<std::string> tokens = {"a", "a", "ab", "ab", "b"};
    const SimpleEncoder enc = make(tokens, {});
    EXPECT_EQ(enc.byte_table['a'], 0u);
    EXPECT_EQ(run(enc, "ab"), std::vector<TokenId>{3});
}

// A byte-level vocabulary over a small alphabet with `count` random merges, each of a letter or
// one of the `recent` newest tokens with a letter, so that long pieces hit many equal ranks and
// chains of merges.
SimpleEncoder random_merges(std::mt19937& rng, const std::string& alphabet, int count,
                            unsigned recent) {
    std::vector<std::string> tokens;
    for (int b = 0; b < 256; ++b) tokens.emplace_back(1, static_cast<char>(b));
    std::vector<MergePair> merges;
    for (int i = 0; i < count; ++i) {
        const TokenId l = rng() % 2 ? static_cast<TokenId>(alphabet[rng() % alphabet.size()])
                                    : static_cast<TokenId>(tokens.size() - 1 - rng() % recent);
        const TokenId r = static_cast<TokenId>(alphabet[rng() % alphabet.size()]);
        const std::string joined = tokens[l] + tokens[r];
        if (std::find(tokens.begin(), tokens.end(), joined) == tokens.end())
            tokens.push_back(joined);
        merges.emplace_back(l, r);
    }
    return simple_encoder_from_json(entries_of(tokens), merges, 256).first;
}

TEST(SimpleEncoder, HeapMergeAgreesWithRescanOnRandomPieces) {
    std::mt19937 rng(7);
    const std::string alphabet = "abcd ";
    const SimpleEncoder enc = random_merges(rng, alphabet, 300, 4);
    for (int trial = 0; trial < 300; ++trial) {
        std::string piece(17 + rng() % 400, ' ');
        for (char& c : piece) c = alphabet[rng() % alphabet.size()];
        ASSERT_EQ(run(enc, piece), reference_merge(enc, piece)) << piece;
    }
}

// The merges that threads remember in the encoder's shared cache never change an id: many
// threads over the same pieces (longer than the per-thread piece cache takes, so every one
// merges) give what the merge table alone gives.
TEST(SimpleEncoder, SharedMergeCacheKeepsIds) {
    std::mt19937 rng(13);
    const std::string alphabet = "abcdef ";
    const SimpleEncoder enc = random_merges(rng, alphabet, 200, 8);
    ASSERT_NE(enc.merge_cache.entries, nullptr);
    std::vector<std::string> pieces(300);
    std::vector<std::vector<TokenId>> expected;
    for (std::string& p : pieces) {
        p.resize(33 + rng() % 90);
        for (char& c : p) c = alphabet[rng() % alphabet.size()];
        expected.push_back(reference_merge(enc, p));
    }
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round)
                for (std::size_t i = 0; i < pieces.size(); ++i) {
                    const std::size_t k = (i * (t + 1)) % pieces.size();
                    if (run(enc, pieces[k]) != expected[k]) ++wrong[t];
                }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(SimpleEncoder, LongPieceIsNotQuadratic) {
    // A megabyte of one letter with the merges a+a, aa+aa, ...: would take hours with rescans.
    std::vector<std::string> tokens = {"a"};
    std::vector<std::pair<std::string, std::string>> merges;
    for (int i = 0; i < 10; ++i) {
        merges.emplace_back(tokens.back(), tokens.back());
        tokens.push_back(tokens.back() + tokens.back());
    }
    const SimpleEncoder enc = make(tokens, merges);
    const std::vector<TokenId> ids = run(enc, std::string(1 << 20, 'a'));
    EXPECT_EQ(ids, std::vector<TokenId>(1024, 10));
}

TEST(SimpleEncoder, BinaryConstructorGivesTheSameIds) {
    const std::vector<std::string> tokens = {"a", "b", "c", "ab", "bc", "abc"};
    const SimpleEncoder from_json = make(tokens, {{"b", "c"}, {"a", "b"}, {"a", "bc"}});
    std::vector<MergeRecord> records = {{1, 2, 4}, {0, 1, 3}, {0, 4, 5}};
    const SimpleEncoder from_tkz = simple_encoder_from_tkz(
        records, from_json.byte_table, from_json.word_map, tokens.size(), 256);
    for (std::string piece : {"abcabcabcabcabcabcabc", "cbacba", "abc", "aabbcc"})
        EXPECT_EQ(run(from_tkz, piece), run(from_json, piece)) << piece;
}

TEST(EncoderDispatch, SimpleKind) {
    Encoder encoder{make({"a", "b", "ab"}, {{"a", "b"}})};
    EXPECT_EQ(encoder_kind(encoder), EncoderKind::Simple);
    EXPECT_EQ(encode_piece(encoder, "abab"), (std::vector<TokenId>{2, 2}));
}

}  // namespace
}  // namespace vorix
