/*
 * Tests the SentencePiece-style merge encoder built by sentencepiece_encoder_from_json:
 * whole-piece lookup, merging by lowest rank with leftmost ties, byte fallback, which merge
 * entries are dropped, token lengths past 16 bits, and dispatch through Encoder. A radix heap is
 * checked against a min_element reference under interleaved pushes and pops. Two randomized tests
 * compare the encoder with a slow rescanning reference and with a copy whose piece cutting is
 * switched off.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/sentencepiece.h"
#include "fixtures.h"

namespace vorix {
namespace {

using testing::entries_of;
using testing::id_of;
using testing::merges_of;

// Keeps the token strings next to the encoder so texts() can turn ids back into readable tokens.
struct Model {
    std::vector<std::string> tokens;
    SentencePieceEncoder encoder;
};

Model make(std::vector<std::string> tokens,
           const std::vector<std::pair<std::string, std::string>>& merges,
           const std::vector<std::string>& fallback = {}) {
    ByteFallbackIds fallback_ids;
    for (const std::string& t : fallback) fallback_ids.insert(id_of(tokens, t));
    auto entries = entries_of(tokens);
    // Byte-fallback tokens arrive decoded to their byte.
    for (const std::string& t : fallback) {
        const TokenId id = id_of(tokens, t);
        // The two characters after "<0x" are read as hex, so "<0x41>" gets the single byte 0x41 as
        // its bytes.
        entries[id].bytes = std::string(1, static_cast<char>(std::stoi(t.substr(3, 2), nullptr, 16)));
    }
    auto [enc, table] =
        sentencepiece_encoder_from_json(entries, merges_of(tokens, merges), 256, fallback_ids);
    // Every token gets one decode-table entry, whatever merges or fallback ids were given.
    EXPECT_EQ(table.size(), tokens.size());
    return {std::move(tokens), std::move(enc)};
}

std::vector<std::string> texts(const Model& m, const std::vector<TokenId>& ids) {
    std::vector<std::string> out;
    // at() throws on an id past the vocabulary, so a stray id fails the test instead of reading
    // out of range.
    for (TokenId id : ids) out.push_back(m.tokens.at(id));
    return out;
}

using Strings = std::vector<std::string>;

TEST(SentencePieceEncoder, EmptyPieceGivesNothing) {
    Model m = make({"a", "b"}, {});
    EXPECT_TRUE(encode_sentencepiece(m.encoder, "").empty());
}

TEST(SentencePieceEncoder, WholePieceTokenAnyLength) {
    const std::string long_token = "abcdefghijklmnopqrstuvwxyz";  // longer than 16 bytes
    Model m = make({"a", "b", long_token, "ab"}, {{"a", "b"}});
    EXPECT_EQ(texts(m, encode_sentencepiece(m.encoder, long_token)), Strings{long_token});
    // Not a token: merges decide.
    EXPECT_EQ(texts(m, encode_sentencepiece(m.encoder, "aba")), (Strings{"ab", "a"}));
}

TEST(SentencePieceEncoder, LowerRankPairAppearsAfterAMerge) {
    // (a, bc) becomes available only after the rank-1 merge and is taken next.
    Model m = make({"a", "b", "c", "d", "bc", "abc"}, {{"a", "bc"}, {"b", "c"}});
    // Ranks are (a,bc)=0 and (b,c)=1. From a b c d only (b,c) exists, giving a bc d; then (a,bc)
    // gives abc d.
    EXPECT_EQ(texts(m, encode_sentencepiece(m.encoder, "abcd")), (Strings{"abc", "d"}));
}

TEST(SentencePieceEncoder, EqualRanksMergeLeftmostFirst) {
    Model m = make({"a", "aa"}, {{"a", "a"}});
    // All pairs share rank 0: aaa becomes aa a, and aaaaa becomes aa a a a, then aa aa a.
    EXPECT_EQ(texts(m, encode_sentencepiece(m.encoder, "aaa")), (Strings{"aa", "a"}));
    EXPECT_EQ(texts(m, encode_sentencepiece(m.encoder, "aaaaa")), (Strings{"aa", "aa", "a"}));
}

TEST(SentencePieceEncoder, UnknownCharacterFallsBackToBytes) {
    Model m = make({"<0xC3>", "<0xA9>", "a", "\xE2\x96\x81"}, {}, {"<0xC3>", "<0xA9>"});
    // "é" is not a token: its two bytes' fallback tokens, in order; a byte without any token
    // (the "b") contributes nothing.
    EXPECT_EQ(texts(m, encode_sentencepiece(m.encoder, "a\xC3\xA9" "b\xE2\x96\x81")),
              (Strings{"a", "<0xC3>", "<0xA9>", "\xE2\x96\x81"}));
}

TEST(SentencePieceEncoder, RealOneByteTokenBeatsByteFallback) {
    for (bool fallback_first : {true, false}) {
        Strings tokens = fallback_first ? Strings{"<0x41>", "A"} : Strings{"A", "<0x41>"};
        Model m = make(tokens, {}, {"<0x41>"});
        // In either token order, byte 0x41 maps to the real token "A", not to its fallback token.
        EXPECT_EQ(m.encoder.byte_table[0x41], id_of(tokens, "A"));
        EXPECT_EQ(texts(m, encode_sentencepiece(m.encoder, "A")), Strings{"A"});
    }
}

TEST(SentencePieceEncoder, MergesOfUnknownIdsOrTokensAreSkipped) {
    Strings tokens = {"a", "b", "ab"};
    // Id 7 is outside three tokens, and (1,0) joins "ba", which is no token, so only (0,1) stays,
    // with rank 3 from its list position.
    auto [enc, table] = sentencepiece_encoder_from_json(
        entries_of(tokens), {{0, 7}, {7, 0}, {1, 0}, {0, 1}}, 256, {});
    // Only (a, b) joins to a token; it keeps its list position as rank.
    ASSERT_EQ(enc.merge_map.size(), 1u);
    EXPECT_EQ(enc.merge_map.at(pair_key(0, 1)).rank, 3u);
    EXPECT_EQ(encode_sentencepiece(enc, "abab"), (std::vector<TokenId>{2, 2}));
}

TEST(SentencePieceEncoder, LongTokenLengthsDoNotWrap) {
    // Doubling merges up to a token of 65,536 bytes, whose length is 0 in 16 bits (the mark of a
    // merged-away symbol).
    Strings tokens = {"y", "x"};
    std::vector<std::pair<std::string, std::string>> merges;
    // len runs 1, 2, 4, ..., 32768: sixteen merges, each joining two tokens of len bytes into one
    // of 2*len, so the last token has 65536 bytes.
    for (std::size_t len = 1; len < 65536; len *= 2) {
        merges.emplace_back(std::string(len, 'x'), std::string(len, 'x'));
        tokens.push_back(std::string(2 * len, 'x'));
    }
    Model m = make(tokens, merges);
    EXPECT_EQ(m.encoder.token_lengths.back(), 65536u);
    const auto big = static_cast<TokenId>(tokens.size() - 1);
    // The 65536 x's are one token and "y" is id 0, so the expected ids are the largest token and
    // 0.
    EXPECT_EQ(encode_sentencepiece(m.encoder, std::string(65536, 'x') + "y"),
              (std::vector<TokenId>{big, 0}));
}

TEST(SentencePieceEncoder, DispatchThroughEncoder) {
    Model m = make({"a", "b", "ab"}, {{"a", "b"}});
    Encoder e{std::move(m.encoder)};
    EXPECT_EQ(encoder_kind(e), EncoderKind::SentencePiece);
    // a a b: only (a,b) merges, giving a ab, ids 0 and 2.
    EXPECT_EQ(encode_piece(e, "aab"), (std::vector<TokenId>{0, 2}));
}

TEST(RadixHeap, PopsInKeyOrderAlsoBelowTheLastKey) {
    // A fixed seed makes the sequence of pushes and pops the same on every run.
    std::mt19937_64 rng(7);
    RadixHeap heap;
    std::vector<std::uint64_t> reference;
    for (int round = 0; round < 2000; ++round) {
        // Pops are mixed in with pushes, so a new key can be smaller than one already popped; each
        // pop must still return the smallest key left.
        if (reference.empty() || rng() % 3 != 0) {
            const std::uint64_t key = rng() % 5000;
            radix_heap_push(heap, {key});
            reference.push_back(key);
        } else {
            auto smallest = std::min_element(reference.begin(), reference.end());
            EXPECT_EQ(radix_heap_pop(heap).key, *smallest);
            reference.erase(smallest);
        }
    }
    // Every push and pop must have been counted, leaving exactly the keys still in the reference.
    EXPECT_EQ(heap.size, reference.size());
}

// Rescan reference: one symbol per character, apply the lowest-rank leftmost pair until none.
std::vector<TokenId> rescan(const Strings& tokens, const std::vector<MergePair>& merges,
                            const std::string& piece) {
    std::vector<TokenId> ids;
    for (char c : piece) ids.push_back(id_of(tokens, std::string(1, c)));
    while (true) {
        // best_rank starts at merges.size(), meaning no merge found yet.
        std::size_t best = 0, best_rank = merges.size();
        // For each pair only ranks below the best so far are tried, so a later pair at an equal
        // rank never replaces an earlier one: leftmost wins ties.
        for (std::size_t k = 0; k + 1 < ids.size(); ++k)
            for (std::size_t r = 0; r < best_rank; ++r)
                if (merges[r] == MergePair{ids[k], ids[k + 1]}) {
                    best = k;
                    best_rank = r;
                    break;
                }
        if (best_rank == merges.size()) return ids;
        // The merged id is found by the joined text, the first token with that text.
        ids[best] = id_of(tokens, tokens[ids[best]] + tokens[ids[best + 1]]);
        ids.erase(ids.begin() + static_cast<long>(best) + 1);
    }
}

TEST(SentencePieceEncoder, AgreesWithRescanningOnRandomVocabularies) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 40; ++trial) {
        Strings tokens = {"a", "b", "c"};
        std::vector<MergePair> merges;
        for (int k = 0; k < 12; ++k) {
            const TokenId l = rng() % tokens.size(), r = rng() % tokens.size();
            const std::string joined = tokens[l] + tokens[r];
            // A join whose text is already a token is not added again, but its merge is still
            // listed, so the merge list can repeat pairs.
            if (id_of(tokens, joined) == kNoToken) tokens.push_back(joined);
            merges.emplace_back(l, r);
        }
        auto [enc, table] = sentencepiece_encoder_from_json(entries_of(tokens), merges, 256, {});
        for (int p = 0; p < 30; ++p) {
            std::string piece;
            const int n = 1 + static_cast<int>(rng() % 40);
            for (int i = 0; i < n; ++i) piece.push_back("abc"[rng() % 3]);
            // A piece that is itself a token comes back as one id from the encoder, while rescan
            // would merge it, so such pieces are skipped.
            if (id_of(tokens, piece) != kNoToken) continue;  // whole-piece shortcut
            EXPECT_EQ(encode_sentencepiece(enc, piece), rescan(tokens, merges, piece)) << piece;
        }
    }
}

// The encoder cuts pieces where its tokens allow (before a ▁ that follows other text, between
// ASCII bytes that no token holds side by side): the ids are those of the uncut piece.
TEST(SentencePieceEncoder, CutPiecesGiveTheWholePiecesIds) {
    const std::string mark = "\xE2\x96\x81";
    std::mt19937 rng(5);
    int cut_trials = 0;
    for (int trial = 0; trial < 60; ++trial) {
        Strings tokens = {"a", "b", mark};
        std::vector<MergePair> merges;
        for (int k = 0; k < 16; ++k) {
            const TokenId l = rng() % tokens.size(), r = rng() % tokens.size();
            // Mostly joins that keep the mark at word starts, now and then one that does not.
            const bool crosses = tokens[r].starts_with(mark) && !tokens[l].ends_with(mark);
            if (crosses && rng() % 8 != 0) continue;
            const std::string joined = tokens[l] + tokens[r];
            if (id_of(tokens, joined) == kNoToken) tokens.push_back(joined);
            merges.emplace_back(l, r);
        }
        auto [enc, table] = sentencepiece_encoder_from_json(entries_of(tokens), merges, 256, {});
        bool crossing = false;
        for (const std::string& t : tokens)
            for (std::size_t at = t.find(mark, 1); at != std::string::npos; at = t.find(mark, at + 1))
                crossing |= at < 3 || t.compare(at - 3, 3, mark) != 0;
        ASSERT_EQ(enc.cuts_at_word_starts, !crossing);
        cut_trials += crossing ? 0 : 1;
        SentencePieceEncoder whole = enc;
        whole.cuts_at_word_starts = false;
        // all_ascii_pairs counts every ASCII pair as held, so this copy cuts neither at word
        // starts nor between ASCII bytes.
        whole.ascii_pairs = all_ascii_pairs();
        whole.serial = 0;  // its own word-cache entries
        for (int p = 0; p < 30; ++p) {
            std::string piece;
            const int n = 1 + static_cast<int>(rng() % 120);
            for (int i = 0; i < n; ++i) {
                // Every fifth piece without marks: words past the short-word arrays too.
                const unsigned c = p % 5 == 0 ? 1 + rng() % 3 : rng() % 4;
                piece += c == 0 ? mark : std::string(1, "aab"[c - 1]);
            }
            EXPECT_EQ(encode_sentencepiece(enc, piece), encode_sentencepiece(whole, piece)) << piece;
        }
    }
    // Cutting must have been on in over 20 of the 60 trials, so most comparisons really set cut
    // against uncut encodes.
    EXPECT_GT(cut_trials, 20);
}

}  // namespace
}  // namespace vorix
