#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "encoder/backtracking.h"
#include "encoder/backtracking_parallel.h"
#include "encoder/long_piece_cuts.h"
#include "fixtures.h"
#include "vocab_reader.h"

namespace vorix {
namespace {

using testing::byte_level_tokens;
using testing::entries_of;
using testing::merges_of;

// Pins the thread count for one test.
struct ThreadCount {
    explicit ThreadCount(std::uint64_t n) { set_thread_count_override(n); }
    ~ThreadCount() { set_thread_count_override(0); }
};

// Runs of "a" laid in tokens of 8 from the left (a cut off the phase shifts every token after
// it), a pair that backtracks ("ab" is refused before "c", whose earlier merge with "b" wins),
// and tokens that span a space.
const std::vector<std::pair<std::string, std::string>> kMerges = {
    {"a", "a"}, {"aa", "aa"}, {"aaaa", "aaaa"}, {"b", "c"},   {"a", "b"},
    {"x", " "}, {"x ", "y"},  {"x y", "\n"},    {"=", "="}, {"==", "=="}};

std::vector<std::string> merged_tokens() {
    std::vector<std::string> extra;
    for (const auto& [l, r] : kMerges) extra.push_back(l + r);
    return extra;
}

BacktrackingEncoder make_from(const std::vector<std::string>& tokens) {
    return backtracking_encoder_from_json(entries_of(tokens), merges_of(tokens, kMerges), 256)
        .first;
}

BacktrackingEncoder make() { return make_from(byte_level_tokens(merged_tokens())); }

std::string repeat(std::string_view unit, std::size_t n) {
    std::string s;
    while (s.size() < n) s += unit;
    s.resize(n);
    return s;
}

std::string random_of(std::string_view alphabet, std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
}

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, ' ');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

std::string words(const std::vector<std::string>& vocabulary, std::string_view between,
                  std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += vocabulary[rng() % vocabulary.size()];
        s += between;
    }
    s.resize(n);
    return s;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHex[] = "0123456789abcdef";

struct Text {
    const char* name;
    std::string bytes;
};

// Long pieces of the kinds that occur in real text.
std::vector<Text> long_texts(std::size_t n) {
    const std::vector<std::string> vocabulary = {"x",  "y",  "ab", "abc", "aaa", "==", "bc",
                                                 "xy", "c",  "aab", "b",  "=",  "\n"};
    return {
        {"run of a", repeat("a", n)},
        {"run of a, odd length", repeat("a", n + 3)},
        {"run after other bytes", "xyz" + repeat("a", n / 2) + "b" + repeat("a", n / 2 - 1)},
        {"run of =", repeat("=", n)},
        {"run of spaces", repeat(" ", n)},
        {"period two", repeat("ab", n)},
        {"period three", repeat("abc", n)},
        {"base64", random_of(kBase64, n, 1)},
        {"hex", random_of(kHex, n, 2)},
        {"random bytes", random_bytes(n, 3)},
        {"words without spaces", words(vocabulary, "", n, 4)},
        {"words with spaces", words(vocabulary, " ", n, 5)},
        {"lines", repeat("x y x y\n", n)},
    };
}

// The whole-piece entry gives the ids of one core call over the piece at every thread count.
void expect_one_call_ids(const BacktrackingEncoder& enc, const std::vector<Text>& texts,
                         std::string_view vocabulary) {
    for (const Text& text : texts) {
        const std::vector<TokenId> one = encode_backtracking(enc, text.bytes);
        for (const std::uint64_t threads : {1, 2, 3, 8, 64}) {
            ThreadCount pin(threads);
            ASSERT_EQ(encode_backtracking_piece(enc, text.bytes), one)
                << vocabulary << ", " << text.name << ", " << threads << " threads";
        }
    }
}

TEST(BacktrackingLongPiece, OneCallIdsAtEveryThreadCount) {
    expect_one_call_ids(make(), long_texts(40000), "fixture");
}

// Cuts anywhere, however badly placed, change no id: a cut at every byte, and cuts that put
// every chunk of a run off the phase of its tokens (each join is repaired across a whole chunk).
TEST(BacktrackingLongPiece, AnyCutsGiveTheOneCallIds) {
    const BacktrackingEncoder enc = make();
    for (const Text& text : long_texts(1500)) {
        std::vector<std::size_t> every;
        for (std::size_t i = 1; i < text.bytes.size(); ++i) every.push_back(i);
        std::vector<TokenId> ids;
        encode_backtracking_cut_into(enc, text.bytes, every, ids);
        EXPECT_EQ(ids, encode_backtracking(enc, text.bytes)) << text.name;
    }
    for (const Text& text : long_texts(30000)) {
        for (const std::size_t step : {4097, 5003}) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = step; at < text.bytes.size(); at += step) cuts.push_back(at);
            std::vector<TokenId> ids = {7};  // appended after what `out` holds
            encode_backtracking_cut_into(enc, text.bytes, cuts, ids);
            std::vector<TokenId> want = {7};
            encode_backtracking_into(enc, text.bytes, want);
            EXPECT_EQ(ids, want) << text.name << ", cuts every " << step;
        }
    }
}

// Cuts inside a repetition keep the phase its tokens have from the repetition's start, so the
// chunks need no repair; elsewhere they fall before a space when one is near.
TEST(BacktrackingLongPiece, CutsKeepThePhaseOfRepetitions) {
    const BacktrackingEncoder enc = make();
    const std::string run = repeat("a", 100000);
    for (const std::size_t cut : long_piece_cuts(enc, run, 8)) EXPECT_EQ(cut % 8, 0u) << cut;
    // "x" stands alone, and the run's tokens start after it.
    const std::string after_x = "x" + run;
    const auto cuts = long_piece_cuts(enc, after_x, 8);
    EXPECT_EQ(cuts.size(), 7u);
    for (const std::size_t cut : cuts) EXPECT_EQ(cut % 8, 1u) << cut;
    const std::string spaced = repeat("bcab abc ", 50000);
    for (const std::size_t cut : long_piece_cuts(enc, spaced, 5)) EXPECT_EQ(spaced[cut], ' ');
}

// A byte without a token: the core drops it, and the piece is encoded in one call.
TEST(BacktrackingLongPiece, BytesWithoutTokensTakeOneCall) {
    std::vector<std::string> tokens = byte_level_tokens(merged_tokens());
    tokens['z'] = "\xFF\xFF";  // no token is "z"; ids stay dense
    const BacktrackingEncoder enc = make_from(tokens);
    const std::string piece = words({"ab", "z", "aaaa", "c", "x y\n"}, "", 30000, 6);
    ThreadCount pin(8);
    EXPECT_EQ(encode_backtracking_piece(enc, piece), encode_backtracking(enc, piece));
}

// A thread count far beyond any chunk count (the C++ setting accepts any) neither wraps nor
// allocates per thread.
TEST(BacktrackingLongPiece, HugeThreadCount) {
    const BacktrackingEncoder enc = make();
    const std::string piece = random_of(kBase64, 50000, 7);
    ThreadCount pin(std::uint64_t{1} << 62);
    EXPECT_EQ(encode_backtracking_piece(enc, piece), encode_backtracking(enc, piece));
}

// Long pieces encoded from many workers at once: the nested chunks run on the same pool, and
// where a chunk runs changes no id.
TEST(BacktrackingLongPiece, NestedInsideWorkers) {
    ThreadCount pin(8);
    const BacktrackingEncoder enc = make();
    const std::string piece = repeat("a", 40003);
    const auto want = encode_backtracking(enc, piece);
    const auto results = run_scoped<std::vector<TokenId>>(
        32, [&](std::size_t) { return encode_backtracking_piece(enc, piece); });
    for (const auto& r : results) EXPECT_EQ(r, want);
}

// The real byte-level vocabularies (outside the TSan list: loading them is slow there).
class BacktrackingLongPieceRealVocab : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string path = testing::tokenizer_path(GetParam());
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
        const auto vocab = testing::read_bpe_vocab(path);
        ASSERT_TRUE(vocab.has_value());
        enc_ = backtracking_encoder_from_json(vocab->entries, vocab->merges, vocab->base_count)
                   .first;
    }
    BacktrackingEncoder enc_;
};

std::string corpus_text(const char* file, std::size_t n) {
    const auto text = testing::read_file(std::string(VORIX_SHARED_DIR) + "/data/corpus/" + file);
    return text ? text->substr(0, n) : std::string();
}

TEST_P(BacktrackingLongPieceRealVocab, OneCallIdsAtEveryThreadCount) {
    std::vector<Text> texts = long_texts(60000);
    const std::string english = corpus_text("english.txt", 80000);
    if (!english.empty()) {
        std::string no_spaces;
        for (const char c : english) {
            if (c != ' ') no_spaces += c;
        }
        texts.push_back({"English", english});
        texts.push_back({"English without spaces", no_spaces});
        texts.push_back({"code", corpus_text("code.py.txt", 80000)});
    }
    expect_one_call_ids(enc_, texts, GetParam());
}

// What joining rests on: in short texts, the core's ids are the only sequence of the tokens the
// encoder may offer (the longest match at a position and its chain of shorter prefixes) that
// spells the text with every pair passing. Counted over every such sequence.
TEST_P(BacktrackingLongPieceRealVocab, OnlyTheOneCallIdsPassEveryPair) {
    std::vector<std::string> samples;
    const std::string english = corpus_text("english.txt", 20000);
    std::mt19937 rng(9);
    const std::string sources[] = {english, random_of(kBase64, 4000, 10),
                                   random_of(kHex, 4000, 11), random_bytes(4000, 12),
                                   repeat("a", 200) + repeat(" ", 200) + repeat("=", 200)};
    for (const std::string& source : sources) {
        if (source.size() < 64) continue;
        for (int i = 0; i < 300; ++i) {
            const std::size_t len = 1 + rng() % 40;
            samples.push_back(source.substr(rng() % (source.size() - len), len));
        }
    }
    for (const std::string& text : samples) {
        const std::size_t n = text.size();
        // paths[pos][last] = number of passing sequences for text[pos, n) after `last` (capped).
        std::vector<std::vector<std::pair<TokenId, int>>> memo(n + 1);
        const auto count_from = [&](auto&& self, std::size_t pos, TokenId last) -> int {
            if (pos == n) return 1;
            for (const auto& [id, c] : memo[pos])
                if (id == last) return c;
            int total = 0;
            TokenId t = backtracking_next_token(enc_.automaton, std::string_view(text).substr(pos));
            while (t != kNoToken && total < 2) {
                if (last == kNoToken || backtracking_pair_valid(enc_, last, t))
                    total += self(self, pos + enc_.tokens[t].length, t);
                t = enc_.tokens[t].next_prefix;
            }
            total = std::min(total, 2);
            memo[pos].emplace_back(last, total);
            return total;
        };
        ASSERT_EQ(count_from(count_from, 0, kNoToken), 1) << GetParam() << ": " << text;
        // and the core's ids are such a sequence.
        std::vector<TokenId> ids;
        encode_backtracking_walk_into(enc_, text, ids);
        std::size_t spelled = 0;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            spelled += enc_.tokens[ids[i]].length;
            if (i > 0) {
                ASSERT_TRUE(backtracking_pair_valid(enc_, ids[i - 1], ids[i])) << text;
            }
        }
        ASSERT_EQ(spelled, n) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Shared, BacktrackingLongPieceRealVocab,
                         ::testing::Values("gpt2", "gpt4o", "qwen3"));

}  // namespace
}  // namespace vorix
