#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "daac/serialize.h"
#include "encoder/backtracking.h"
#include "encoder/encoder.h"
#include "encoder/simple.h"
#include "fixtures.h"

namespace vorix {
namespace {

using testing::byte_level_tokens;
using testing::entries_of;
using testing::id_of;
using testing::merges_of;

using Merges = std::vector<std::pair<std::string, std::string>>;

BacktrackingEncoder make(const std::vector<std::string>& tokens, const Merges& merges) {
    return backtracking_encoder_from_json(entries_of(tokens), merges_of(tokens, merges), 256)
        .first;
}

SimpleEncoder make_simple(const std::vector<std::string>& tokens, const Merges& merges) {
    return simple_encoder_from_json(entries_of(tokens), merges_of(tokens, merges), 256).first;
}

std::vector<TokenId> simple(const SimpleEncoder& enc, std::string_view piece) {
    std::vector<TokenId> out;
    encode_simple_into(enc, piece, out);
    return out;
}

std::vector<TokenId> ids(const std::vector<std::string>& tokens,
                         const std::vector<std::string>& text) {
    std::vector<TokenId> out;
    for (const auto& t : text) out.push_back(id_of(tokens, t));
    return out;
}

TEST(BacktrackingEncoder, SmallVocabulary) {
    // bc is made by the first merge and ab by the second.
    const std::vector<std::string> tokens = {"a", "b", "c", "bc", "ab", "abc", "cab", "d"};
    const Merges merges = {{"b", "c"}, {"a", "b"}, {"a", "bc"}, {"c", "ab"}};
    const BacktrackingEncoder enc = make(tokens, merges);
    const SimpleEncoder ref = make_simple(tokens, merges);
    struct Case {
        std::string piece;
        std::vector<std::string> want;
    } cases[] = {
        {"", {}},
        {"abc", {"abc"}},  // whole token: one lookup
        {"ab", {"ab"}},
        {"abcd", {"abc", "d"}},
        {"cabd", {"cab", "d"}},
        {"abbc", {"ab", "bc"}},
        {"aab", {"a", "ab"}},
        {"dcab", {"d", "cab"}},
        {"abcabcabc", {"abc", "abc", "abc"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_backtracking_piece(enc, c.piece), ids(tokens, c.want)) << c.piece;
        EXPECT_EQ(simple(ref, c.piece), ids(tokens, c.want)) << c.piece;
    }
}

// The search offers ab first; (ab, c) is refused because the earlier merge (b, c) crosses the
// boundary; the encoder backtracks to a and then takes bc.
TEST(BacktrackingEncoder, PairTestRefusesAndBacktracks) {
    const std::vector<std::string> tokens = {"a", "b", "c", "bc", "ab", "xyz"};
    const BacktrackingEncoder enc = make(tokens, {{"b", "c"}, {"a", "b"}});
    EXPECT_FALSE(backtracking_pair_valid(enc, id_of(tokens, "ab"), id_of(tokens, "c")));
    EXPECT_TRUE(backtracking_pair_valid(enc, id_of(tokens, "a"), id_of(tokens, "bc")));
    EXPECT_EQ(encode_backtracking_piece(enc, "abc"), ids(tokens, {"a", "bc"}));
    // Past the word-map length the core does the same.
    EXPECT_EQ(encode_backtracking_piece(enc, "abcabcbcbcabc"),
              ids(tokens, {"a", "bc", "a", "bc", "bc", "bc", "a", "bc"}));
}

TEST(BacktrackingEncoder, TablesFromMerges) {
    const std::vector<std::string> tokens = {"a", "b", "ab", "abab", "aba"};
    const BacktrackingEncoder enc =
        make(tokens, {{"a", "b"}, {"ab", "ab"}, {"ab", "a"}, {"a", "ba"}});
    EXPECT_EQ(enc.split_table[2].left, 0u);
    EXPECT_EQ(enc.split_table[2].right, 1u);
    EXPECT_EQ(enc.split_table[3].left, 2u);
    EXPECT_EQ(enc.split_table[0].left, 0u);  // base token: (id, id)
    EXPECT_EQ(enc.split_table[0].right, 0u);
    EXPECT_EQ(enc.token_lengths, (std::vector<std::uint32_t>{1, 1, 2, 4, 3}));
    EXPECT_EQ(enc.next_prefix, (NextPrefixTable{kNoToken, kNoToken, 0, 4, 2}));
    EXPECT_EQ(enc.pair_map.size(), 3u);  // (a, ba) names no token
    EXPECT_EQ(enc.automaton.match_kind, MatchKind::LeftmostLongest);
    EXPECT_TRUE(validate_backtracking_encoder(enc, tokens).has_value());
}

// Tokens longer than 255 bytes keep their true length: the encoder must not resume inside one.
TEST(BacktrackingEncoder, TokensLongerThan255Bytes) {
    std::vector<std::string> extra;
    Merges merges;
    std::string x = "x";
    for (int i = 0; i < 8; ++i) {
        merges.push_back({x, x});
        x += x;
        extra.push_back(x);  // 2 .. 256 bytes
    }
    const std::string x260 = x + "xxxx";
    extra.push_back(x260);
    merges.push_back({x, "xxxx"});
    const std::vector<std::string> tokens = byte_level_tokens(extra);
    const BacktrackingEncoder enc = make(tokens, merges);
    EXPECT_EQ(enc.token_lengths[id_of(tokens, x260)], 260u);
    const SimpleEncoder ref = make_simple(tokens, merges);
    for (const std::string& piece : {x260 + "y", "y" + x260 + "xx", x260 + x260 + "x"}) {
        EXPECT_EQ(encode_backtracking_piece(enc, piece), simple(ref, piece)) << piece.size();
    }
    EXPECT_EQ(encode_backtracking_piece(enc, x260 + "y"), ids(tokens, {x260, "y"}));
}

// A position where no token starts gives up that byte only; a match further on is never placed
// at the current position.
TEST(BacktrackingEncoder, BytesWithoutTokensAreDropped) {
    const std::vector<std::string> tokens = {"a", "b", "ab", "\xC3\xA9", "abab"};
    const BacktrackingEncoder enc = make(tokens, {{"a", "b"}, {"ab", "ab"}});
    struct Case {
        std::string piece;
        std::vector<std::string> want;
    } cases[] = {
        {"z", {}},
        {"zab", {"ab"}},
        {"zzzzzzzzzzzzzzzzzzzzab", {"ab"}},
        {"abz", {"ab"}},
        {"azb", {"a", "b"}},
        {"ab\xC3\xA9zzzzzzzzzzzzzzab", {"ab", "\xC3\xA9", "ab"}},
        {"\xC3" "ab" "\xA9", {"ab"}},  // a lone lead byte has no token of its own
        {"zabzabab", {"ab", "abab"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encode_backtracking_piece(enc, c.piece), ids(tokens, c.want)) << c.piece;
}

// Tokens that no merge makes are never formed by merging; only a whole piece can be one.
TEST(BacktrackingEncoder, TokensWithoutMergesComeOnlyAsWholePieces) {
    const std::vector<std::string> tokens = {"a", "b", "ab", "ba", "\xC3\xA9", "<eos>"};
    const BacktrackingEncoder enc = make(tokens, {});
    EXPECT_TRUE(enc.pair_map.empty());
    EXPECT_EQ(encode_backtracking_piece(enc, "ab"), ids(tokens, {"ab"}));
    EXPECT_EQ(encode_backtracking_piece(enc, "<eos>"), ids(tokens, {"<eos>"}));
    // One character is a base symbol even when it takes several bytes.
    EXPECT_EQ(encode_backtracking_piece(enc, "ab\xC3\xA9" "ba"),
              ids(tokens, {"a", "b", "\xC3\xA9", "b", "a"}));
    EXPECT_EQ(encode_backtracking_piece(enc, "a<eos>"), ids(tokens, {"a"}));
    const SimpleEncoder ref = make_simple(tokens, {});
    EXPECT_EQ(simple(ref, "abba"), encode_backtracking_piece(enc, "abba"));
}

TEST(BacktrackingEncoder, JoinsTheDispatch) {
    const std::vector<std::string> tokens = byte_level_tokens({"ab", "abc"});
    Encoder e;
    e.model = make(tokens, {{"a", "b"}, {"ab", "c"}});
    EXPECT_EQ(encoder_kind(e), EncoderKind::Backtracking);
    EXPECT_EQ(encode_piece(e, "zabcab"), ids(tokens, {"z", "abc", "ab"}));
}

// Random vocabularies whose merges are in id order and whose every token is what merging makes
// of its own bytes (as in a trained vocabulary): the backtracking ids are the merging ids.
TEST(BacktrackingEncoder, RandomVocabulariesAgreeWithMerging) {
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> tokens;
        for (char c : std::string("abcd ")) tokens.emplace_back(1, c);
        Merges merges;
        for (int k = 0; k < 40; ++k) {
            const std::string& l = tokens[rng() % tokens.size()];
            const std::string& r = tokens[rng() % tokens.size()];
            const std::string joined = l + r;
            if (joined.size() > 12 || id_of(tokens, joined) != kNoToken) continue;
            // Merging must reach the pair itself, or the new token would never be formed.
            if (simple(make_simple(tokens, merges), joined) !=
                std::vector<TokenId>{id_of(tokens, l), id_of(tokens, r)})
                continue;
            merges.push_back({l, r});
            tokens.push_back(joined);
        }
        const BacktrackingEncoder enc = make(tokens, merges);
        const SimpleEncoder ref = make_simple(tokens, merges);
        // What the build reports gives the tables that walking every token gives.
        ASSERT_EQ(enc.next_prefix, build_next_prefix_table(tokens, enc.automaton));
        ASSERT_EQ(enc.joined_pairs_matched, backtracking_joined_pairs_matched(enc, tokens));
        for (int p = 0; p < 40; ++p) {
            std::string piece(1 + rng() % 40, 'a');
            for (char& c : piece) c = "abcd "[rng() % 5];
            ASSERT_EQ(encode_backtracking_piece(enc, piece), simple(ref, piece))
                << "round " << round << " piece '" << piece << "'";
        }
    }
}

// Tables from a file pass through the validation; the tables built here pass it.
TEST(BacktrackingEncoder, FromTkzAndValidation) {
    const std::vector<std::string> tokens = byte_level_tokens({"ab", "abc", "bc", "abcbc"});
    const Merges merges = {{"a", "b"}, {"ab", "c"}, {"b", "c"}, {"abc", "bc"}};
    const BacktrackingEncoder built = make(tokens, merges);
    ASSERT_TRUE(validate_backtracking_encoder(built, tokens).has_value());

    auto read = daac_from_bytes(daac_to_bytes(built.automaton), tokens.size());
    ASSERT_TRUE(read.has_value());
    const BacktrackingEncoder loaded = backtracking_encoder_from_tkz(
        built.split_table, pair_map_from_split_table(built.split_table, 256),
        token_lengths_of(tokens), std::move(read->automaton), built.next_prefix, 256, tokens);
    ASSERT_TRUE(validate_backtracking_encoder(loaded, tokens).has_value());
    for (std::string piece : {"abcbcabcab", "xabcbc", "bcbcbcabab", "abcbc"})
        EXPECT_EQ(encode_backtracking_piece(loaded, piece), encode_backtracking_piece(built, piece));

    const TokenId ab = id_of(tokens, "ab"), abc = id_of(tokens, "abc");
    struct Case {
        const char* what;
        std::function<void(BacktrackingEncoder&)> damage;
    } cases[] = {
        {"short table", [](BacktrackingEncoder& e) { e.next_prefix.pop_back(); }},
        {"clamped length", [&](BacktrackingEncoder& e) { e.token_lengths[abc] = 2; }},
        {"split id", [&](BacktrackingEncoder& e) { e.split_table[ab].left = 9999; }},
        {"split spelling", [&](BacktrackingEncoder& e) { e.split_table[ab] = {ab, ab + 1}; }},
        {"next prefix not a prefix",
         [&](BacktrackingEncoder& e) { e.next_prefix[abc] = id_of(tokens, "bc"); }},
        {"next prefix longer", [&](BacktrackingEncoder& e) { e.next_prefix[ab] = abc; }},
        {"pair map id", [](BacktrackingEncoder& e) { e.pair_map[pair_key(1, 2)] = 99999; }},
        {"automaton value", [](BacktrackingEncoder& e) { e.automaton.patterns[0].value = 99999; }},
        {"automaton length", [](BacktrackingEncoder& e) { e.automaton.patterns.back().len = 4; }},
    };
    for (const Case& c : cases) {
        BacktrackingEncoder bad = built;
        c.damage(bad);
        EXPECT_FALSE(validate_backtracking_encoder(bad, tokens).has_value()) << c.what;
    }
}

// The encoder skips the lookup of a pair whose left token was the longest match only when every
// merged token is in the automaton; an automaton from a file may lack one.
TEST(BacktrackingEncoder, PairLookupSkippedOnlyWhenMergedTokensAreMatched) {
    const std::vector<std::string> tokens = byte_level_tokens({"ab", "abc", "bc", "abcbc"});
    const Merges merges = {{"a", "b"}, {"ab", "c"}, {"b", "c"}, {"abc", "bc"}};
    const BacktrackingEncoder built = make(tokens, merges);
    EXPECT_TRUE(built.joined_pairs_matched);

    std::vector<bool> usable(tokens.size(), true);
    usable[id_of(tokens, "abc")] = false;
    BacktrackingAutomaton partial = build_backtracking_automaton(tokens, &usable);
    const BacktrackingEncoder loaded = backtracking_encoder_from_tkz(
        built.split_table, pair_map_from_split_table(built.split_table, 256),
        token_lengths_of(tokens), std::move(partial.automaton), partial.next_prefix, 256, tokens);
    EXPECT_FALSE(loaded.joined_pairs_matched);
    // "ab" is the longest match at 0, yet (ab, c) merges: the pair must still be looked up.
    const std::vector<TokenId> unchecked = ids(tokens, {"ab", "c", "x"});
    EXPECT_NE(encode_backtracking_piece(loaded, "abcx"), unchecked);
    BacktrackingEncoder wrongly_skipping = loaded;
    wrongly_skipping.joined_pairs_matched = true;
    EXPECT_EQ(encode_backtracking_piece(wrongly_skipping, "abcx"), unchecked);
}

// Split chains that loop (each part spelling its token through an empty token) are refused by
// the validation, and encoding with them still ends.
TEST(BacktrackingEncoder, DamagedTablesStaySafe) {
    const std::vector<std::string> tokens = {"", "a", "b", "ab", "ab"};
    BacktrackingEncoder enc = make(tokens, {{"a", "b"}});
    enc.split_table[3] = {0, 4};
    enc.split_table[4] = {0, 3};
    EXPECT_FALSE(validate_backtracking_encoder(enc, tokens).has_value());
    enc.pair_map[pair_key(3, 3)] = 4;
    derive_backtracking_fields(enc, tokens);
    (void)encode_backtracking_piece(enc, "abababababababababababab");

    // Arbitrary garbage in every table: no crash, no endless loop.
    std::mt19937 rng(5);
    const std::vector<std::string> vocab = byte_level_tokens({"ab", "abc", "bc", "abcbc"});
    const BacktrackingEncoder good =
        make(vocab, {{"a", "b"}, {"ab", "c"}, {"b", "c"}, {"abc", "bc"}});
    for (int round = 0; round < 300; ++round) {
        BacktrackingEncoder bad = good;
        const auto n = static_cast<std::uint32_t>(vocab.size());
        auto any_id = [&] { return static_cast<TokenId>(rng() % 4 == 0 ? rng() : rng() % (n + 3)); };
        for (int k = 0; k < 8; ++k) {
            bad.split_table[rng() % n] = {any_id(), any_id()};
            bad.next_prefix[rng() % n] = any_id();
            bad.token_lengths[rng() % n] = rng() % 4 == 0 ? rng() : rng() % 8;
            bad.pair_map[pair_key(any_id(), any_id())] = any_id();
            // The search reads its own copy of the units, with children masks derived from them.
            auto& units = bad.automaton.units;
            DaacUnit& u = units[rng() % units.size()];
            if (round % 2 == 0) u.base = rng() % 4 == 0 ? rng() : rng() % (units.size() + 3);
            if (round % 3 == 0) u.check = rng() % (units.size() + 3);
            if (round % 5 == 0) u.output = any_id();
        }
        derive_backtracking_fields(bad, vocab);
        std::string piece(1 + rng() % 60, 'a');
        for (char& c : piece) c = "abcx "[rng() % 5];
        for (TokenId id : encode_backtracking_piece(bad, piece)) ASSERT_LT(id, n);
    }
}

// The pair-test answers that threads remember in the shared cache never change an id: many
// threads over the same pieces (pairs answered by others, slots overwritten under contention)
// give what an encoder without the cache gives.
TEST(BacktrackingEncoder, SharedPairCacheKeepsIds) {
    const std::vector<std::string> vocab =
        byte_level_tokens({"ab", "bc", "abc", "cab", "bca", "abca", "ca", "bcab"});
    const Merges merges = {{"a", "b"}, {"b", "c"}, {"ab", "c"}, {"c", "ab"},
                           {"bc", "a"}, {"abc", "a"}, {"c", "a"}, {"bc", "ab"}};
    const BacktrackingEncoder enc = make(vocab, merges);
    ASSERT_NE(enc.pair_cache.entries, nullptr);
    const BacktrackingEncoder uncached = enc;  // a copy starts without remembered answers
    std::mt19937 rng(11);
    std::vector<std::string> pieces(400);
    for (std::string& p : pieces) {
        p.resize(1 + rng() % 40);
        for (char& c : p) c = "abc"[rng() % 3];
    }
    const SimpleEncoder merging = make_simple(vocab, merges);
    std::vector<std::vector<TokenId>> expected;
    for (const std::string& p : pieces) {
        expected.push_back(encode_backtracking_piece(uncached, p));
        ASSERT_EQ(expected.back(), simple(merging, p)) << p;
    }
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round)
                for (std::size_t i = 0; i < pieces.size(); ++i)
                    if (encode_backtracking_piece(enc, pieces[(i * (t + 1)) % pieces.size()]) !=
                        expected[(i * (t + 1)) % pieces.size()])
                        ++wrong[t];
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// Whitespace runs come from the run table; without it both encoders give the same ids.
TEST(BacktrackingEncoder, WhitespaceRunsFromTheTableKeepTheirIds) {
    const std::vector<std::string> vocab =
        byte_level_tokens({"  ", "    ", "        ", "\n\n", " \n", "   "});
    const Merges merges = {{" ", " "}, {"  ", "  "}, {"    ", "    "}, {"\n", "\n"}, {" ", "\n"},
                           {"  ", " "}};
    const BacktrackingEncoder bt = make(vocab, merges);
    const SimpleEncoder merging = make_simple(vocab, merges);
    ASSERT_FALSE(bt.runs.starts.empty());
    ASSERT_FALSE(merging.runs.starts.empty());
    BacktrackingEncoder bt_plain = bt;
    bt_plain.runs = RunTable{};
    SimpleEncoder merging_plain = merging;
    merging_plain.runs = RunTable{};
    for (char b : {' ', '\t', '\n'}) {
        for (std::size_t n = 15; n <= 66; ++n) {
            const std::string piece(n, b);
            const std::vector<TokenId> expected = simple(merging_plain, piece);
            EXPECT_EQ(simple(merging, piece), expected) << n;
            EXPECT_EQ(encode_backtracking_piece(bt, piece), expected) << n;
            EXPECT_EQ(encode_backtracking_piece(bt_plain, piece), expected) << n;
        }
    }
}

}  // namespace
}  // namespace vorix
