#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "hf/from_json.h"
#include "common/parallel.h"
#include "impls/regex.h"
#include "tokenizer/long_text.h"
#include "tokenizer/map_texts.h"
#include "tokenizer/regex_long_text.h"
#include "tokenizer/space_cuts.h"
#include "tokenizer/tokenizer.h"
#include "vocab_reader.h"

namespace vorix {
namespace {

struct ThreadPin {
    explicit ThreadPin(std::uint64_t n) { set_thread_count_override(n); }
    ~ThreadPin() { set_thread_count_override(0); }
};

constexpr std::uint64_t kThreadCounts[] = {2, 3, 8, 64};

// The ids `text` gets on one thread, after checking that every count in kThreadCounts gives the
// same ids and token count.
std::vector<TokenId> ids_on_every_thread_count(const Tokenizer& t, std::string_view text,
                                               const std::string& where) {
    std::vector<TokenId> one;
    {
        ThreadPin pin(1);
        one = encode(t, text, false).ids;
    }
    for (std::uint64_t threads : kThreadCounts) {
        ThreadPin pin(threads);
        EXPECT_EQ(encode(t, text, false).ids, one) << where << ", " << threads << " threads";
        EXPECT_EQ(count_tokens(t, text), one.size()) << where << ", " << threads << " threads";
    }
    return one;
}

// Many short lines, then a run of spaces before the last word.
std::string lines_then_spaces() {
    std::string s;
    for (int i = 0; i < 4997; ++i) s += "w\n";
    return s + "        y";
}

std::vector<std::size_t> cut_sizes(std::string_view text, std::uint64_t threads,
                                   NormalizerKind normalizer = NormalizerKind::Identity,
                                   PreTokenizerKind kind = PreTokenizerKind::None) {
    std::vector<std::size_t> sizes;
    for (auto chunk : space_cut_chunks(text, threads, normalizer, kind))
        sizes.push_back(chunk.size());
    return sizes;
}

TEST(SpaceCuts, OnlyBeforeASingleSpaceBetweenNonWhitespace) {
    const std::string a(6000, 'a');
    const std::string nbsp = "\xC2\xA0";
    const std::string e_acute = "\xC3\xA9";
    struct Case {
        std::string text;
        NormalizerKind normalizer;
        std::vector<std::size_t> sizes;
        PreTokenizerKind kind = PreTokenizerKind::None;
    } cases[] = {
        {a + " " + a, NormalizerKind::Identity, {6000, 6001}},
        {a + "  " + a, NormalizerKind::Identity, {12002}},           // a run of spaces
        {a + "\n " + a, NormalizerKind::Identity, {12002}},          // a line feed before
        {a + " \t" + a, NormalizerKind::Identity, {12002}},          // a tab after
        {a + nbsp + " " + a, NormalizerKind::Identity, {12003}},     // U+00A0 is whitespace
        {a + e_acute + " " + a, NormalizerKind::Identity, {6002, 6001}},
        {a + e_acute + " " + a, NormalizerKind::Nfc, {6002, 6001}},
        {a + e_acute + " " + a, NormalizerKind::BertClean, {12003}},  // ASCII neighbours only
        {a + "! b" + a, NormalizerKind::BertLowercase, {6001, 6002}},
        // Under the Bert scanner any neighbours that are not whitespace: a CJK character, one
        // that the normalizer removes (U+200B).
        {a + e_acute + " " + a, NormalizerKind::BertClean, {6002, 6001}, PreTokenizerKind::Bert},
        {a + "\xE4\xB8\xAD \xE2\x80\x8B" + a, NormalizerKind::BertLowercase, {6003, 6004},
         PreTokenizerKind::Bert},
        {a + " " + a, NormalizerKind::MetaspacePrepend, {12001}},
        {a + " " + a, NormalizerKind::MetaspacePrependAlways, {12001}},
        {a + " " + a, NormalizerKind::MetaspaceReplace, {12001}},
        {a + " " + a, NormalizerKind::NfkcMetaspace, {12001}},
        // No cut point in the first window: the chunk grows to the next one.
        {std::string(11000, 'a') + " " + std::string(999, 'b') + " " + a, NormalizerKind::Identity,
         {11000, 7001}},
        {" " + std::string(19999, 'a'), NormalizerKind::Identity, {20000}},
        {std::string(19999, 'a') + " ", NormalizerKind::Identity, {20000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cut_sizes(c.text, 2, c.normalizer, c.kind), c.sizes)
            << c.text.size() << " bytes, normalizer " << static_cast<int>(c.normalizer);
    EXPECT_EQ(cut_sizes(a + " " + a, 1), (std::vector<std::size_t>{12001}));
    EXPECT_EQ(cut_sizes("", 4), (std::vector<std::size_t>{}));
}

// Real tokenizers, real documents and texts made to tempt a cut: the ids never depend on the
// thread count.
TEST(LongTextThreads, SameIdsAsOneThreadOnEveryThreadCount) {
    std::vector<std::string> texts = testing::corpus_texts(60);
    if (texts.empty()) GTEST_SKIP() << "the corpus is absent";
    texts.push_back(lines_then_spaces());
    // Words between every kind of whitespace and punctuation.
    const char* fragments[] = {"word", " ",  "  ",   "\t",           "\n", " \n",
                               "\xC2\xA0", ".", " x", "\r\n", "\xE3\x80\x80", "12",
                               " 345", "'s", "\xC3\xA9", "\xE5\xAD\x97"};
    std::string mixed;
    for (std::size_t i = 0; mixed.size() < 30000; ++i) mixed += fragments[(i * 7 + i / 3) % 16];
    texts.push_back(mixed);
    for (const char* name : {"gpt2", "llama3", "gpt4o", "qwen3", "bert"}) {
        const std::string path = testing::tokenizer_path(name);
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
        auto t = from_json(path);
        ASSERT_TRUE(t.has_value()) << name;
        for (const std::string& text : texts) {
            if (text.size() < kLongTextThreshold) continue;
            ids_on_every_thread_count(*t, text,
                                      std::string(name) + ", " + std::to_string(text.size()) +
                                          " bytes");
        }
    }
}

TEST(LongTextThreads, ASpaceRunAfterManyLinesKeepsItsIds) {
    const std::string path = testing::tokenizer_path("llama3");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
    auto t = from_json(path);
    ASSERT_TRUE(t.has_value());
    ThreadPin pin(8);
    const std::vector<TokenId> ids = encode(*t, lines_then_spaces(), false).ids;
    ASSERT_GE(ids.size(), 4u);
    EXPECT_EQ(std::vector<TokenId>(ids.end() - 4, ids.end()),
              (std::vector<TokenId>{86, 198, 286, 379}));
}

const char* const kGpt2Pattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

// llama2's file (a "▁" normalizer that puts the marker in front of the text) with a split step.
std::optional<Tokenizer> llama2_with_split(const std::string& pattern) {
    auto json = testing::read_file(testing::tokenizer_path("llama2"));
    if (!json) return std::nullopt;
    const std::string from = "\"pre_tokenizer\": null";
    const std::size_t at = json->find(from);
    if (at == std::string::npos) return std::nullopt;
    std::string escaped;
    for (char c : pattern) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    json->replace(at, from.size(),
                  "\"pre_tokenizer\": {\"type\": \"Split\", \"pattern\": {\"Regex\": \"" + escaped +
                      "\"}, \"behavior\": \"Isolated\", \"invert\": false}");
    auto t = from_json_str(*json);
    if (!t) return std::nullopt;
    return std::move(*t);
}

// The longest prefix of at most `n` bytes that ends at a character boundary.
std::string whole_chars(std::string text, std::size_t n) {
    if (text.size() <= n) return text;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    return text;
}

std::vector<std::string> split_pattern_texts() {
    std::vector<std::string> texts;
    // english.txt, code.py.txt, then lines of many scripts as one text.
    std::vector<std::string> corpus = testing::corpus_texts(60);
    std::string scripts;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        if (i < 2) texts.push_back(whole_chars(std::move(corpus[i]), 60000));
        else scripts += corpus[i] + "\n";
    }
    scripts = whole_chars(std::move(scripts), 60000);
    if (scripts.size() >= kLongTextThreshold) texts.push_back(scripts);
    // A piece far longer than the part a thread starts in, and runs of every kind of space.
    std::string long_word = "one two " + std::string(9000, 'x') + " three";
    while (long_word.size() < 30000)
        long_word += " four  five\t\tsix\n\n seven" + std::string(5000, 'y');
    texts.push_back(long_word);
    const char* fragments[] = {"word", " ", "  ", "\t", "\n", " \n", "\xC2\xA0", ".", " x",
                               "\r\n", "\xE3\x80\x80", "12", " 345", "'s", "\xC3\xA9",
                               "\xE5\xAD\x97", "\xE2\x96\x81"};
    std::string mixed;
    for (std::size_t i = 0; mixed.size() < 40000; ++i) mixed += fragments[(i * 7 + i / 3) % 17];
    texts.push_back(mixed);
    return texts;
}

// Under split patterns no cut is safe before the pieces are known: whatever the thread count,
// every road that takes the long-text road gives the ids of one thread, which decode back to
// the text (no "▁" is put in front of a part).
TEST(LongTextThreads, SplitPatternsGiveTheOneThreadIdsOnEveryThreadCount) {
    const std::vector<std::string> texts = split_pattern_texts();
    const char* const patterns[] = {
        kGpt2Pattern,
        "(?s)..",             // a scan that starts on an odd byte never falls in step
        "\\p{L}+",            // the text between words is pieces of its own
        "\xE2\x96\x81[^\xE2\x96\x81]*|.$",  // words after the marker; a last character alone
    };
    for (const char* pattern : patterns) {
        auto t = llama2_with_split(pattern);
        if (!t) GTEST_SKIP() << "llama2's file is absent";
        ASSERT_EQ(t->pre_tokenizer_kind, PreTokenizerKind::Regex);
        for (const std::string& text : texts) {
            ASSERT_GE(text.size(), kLongTextThreshold);
            const std::vector<TokenId> one = ids_on_every_thread_count(
                *t, text, std::string(pattern) + ", " + std::to_string(text.size()) + " bytes");
            // (A "▁" of the text itself decodes as a space.)
            if (pattern == kGpt2Pattern && text.find("\xE2\x96\x81") == std::string::npos) {
                EXPECT_TRUE(decode(*t, one) == text) << text.size() << " bytes";
            }
            const std::vector<std::string_view> batch = {"a short line", text, "",
                                                         std::string_view(text).substr(0, 11000)};
            for (std::uint64_t threads : kThreadCounts) {
                ThreadPin pin(threads);
                const auto where = ::testing::Message()
                                   << pattern << ", " << threads << " threads, " << text.size()
                                   << " bytes";
                const std::vector<Encoding> encodings = encode_batch(*t, batch, false);
                EXPECT_EQ(encodings[1].ids, one) << where;
                const Encoding pair = encode_pair(*t, text, "x", false);
                EXPECT_TRUE(std::equal(one.begin(), one.end(), pair.ids.begin())) << where;
            }
        }
    }
}

// The text is normalized whole, also where the work is shared: under every normalizer, a text
// that begins with a space or a tab (which the "▁" normalizers treat apart) keeps its ids.
TEST(LongTextThreads, SplitPatternsUnderEveryNormalizer) {
    auto t = llama2_with_split(kGpt2Pattern);
    if (!t) GTEST_SKIP() << "llama2's file is absent";
    std::string words;
    for (int i = 0; words.size() < 30000; ++i) words += i % 7 == 0 ? "  word\t" : " w\xC3\xA9rd";
    const std::string texts[] = {words, "\t" + words, "x" + words};
    for (int kind = 0; kind <= 8; ++kind) {
        t->normalizer_kind = static_cast<NormalizerKind>(kind);
        for (const std::string& text : texts)
            ids_on_every_thread_count(*t, text, "normalizer " + std::to_string(kind));
    }
}

// The scans' starting points: strictly increasing character boundaries inside the text, moved to
// a space or a "▁" when one is near.
TEST(LongTextThreads, SplitPatternScanStarts) {
    std::string wide;
    while (wide.size() < 30000) wide += "\xE2\x82\xAC";  // 3-byte characters, no space
    std::string spaced = std::string(5100, 'a') + " " + std::string(4899, 'b');
    for (std::size_t parts : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{5000},
                              std::size_t{100000}}) {
        for (const std::string& text : {wide, spaced}) {
            const std::vector<std::size_t> starts = regex_scan_starts(text, parts);
            ASSERT_FALSE(starts.empty());
            EXPECT_EQ(starts[0], 0u);
            EXPECT_LE(starts.size(), std::max<std::size_t>(parts, 1));
            for (std::size_t i = 1; i < starts.size(); ++i) {
                EXPECT_LT(starts[i - 1], starts[i]);
                EXPECT_LT(starts[i], text.size());
                EXPECT_NE(static_cast<unsigned char>(text[starts[i]]) & 0xC0, 0x80u);
            }
        }
    }
    EXPECT_EQ(regex_scan_starts(spaced, 2), (std::vector<std::size_t>{0, 5100}));
}

// Thread counts up to 2^64 - 1 (the setting takes any): no road divides by zero, wraps or makes
// a run or chunk of every text, piece or id, and all give the ids of one thread.
TEST(LongTextThreads, AnyThreadCountIsSound) {
    const auto abc = [] {
        return testing::simple_tokenizer({"a", "b", "c", " ", "ab", "abc"},
                                         {{"a", "b"}, {"ab", "c"}});
    };
    Tokenizer t = abc();
    t.pre_tokenizer_kind = PreTokenizerKind::Gpt2;
    Tokenizer split = abc();
    const std::pair<std::string, bool> pattern[] = {{" ?[abc]+", false}};
    split.regex = std::make_shared<RegexPreTokenizer>(*regex_pretokenizer_new(pattern));
    split.pre_tokenizer_kind = PreTokenizerKind::Regex;
    std::string text;
    std::mt19937 rng(5);
    while (text.size() < 60000) text += std::string(1 + rng() % 6, "abc"[rng() % 3]) + " ";
    std::vector<std::string> owned;
    for (int i = 0; i < 300; ++i) owned.push_back(std::string(rng() % 40, "abc "[rng() % 4]));
    owned.push_back(text);
    const std::vector<std::string_view> texts(owned.begin(), owned.end());
    for (const Tokenizer* tok : {&t, &split}) {
        std::vector<Encoding> one;
        Encoding one_offsets;
        std::string one_decoded;
        {
            ThreadPin pin(1);
            for (auto s : texts) one.push_back(encode(*tok, s, false));
            one_offsets = encode_with_offsets(*tok, text, false);
            one_decoded = decode_bytes(*tok, one.back().ids);
        }
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        for (std::uint64_t threads : {std::uint64_t{2}, std::uint64_t{1} << 32,
                                      std::uint64_t{1} << 62, std::uint64_t{1} << 63, kMax - 1,
                                      kMax}) {
            ThreadPin pin(threads);
            const std::vector<Encoding> got = encode_batch(*tok, texts, false);
            const std::vector<std::uint64_t> counts = count_tokens_batch(*tok, texts);
            ASSERT_EQ(got.size(), texts.size());
            for (std::size_t i = 0; i < texts.size(); ++i) {
                ASSERT_EQ(got[i].ids, one[i].ids) << threads << " threads, text " << i;
                ASSERT_EQ(counts[i], one[i].ids.size()) << threads << " threads, text " << i;
            }
            const Encoding offsets = encode_with_offsets(*tok, text, false);
            EXPECT_EQ(offsets.ids, one_offsets.ids) << threads << " threads";
            EXPECT_EQ(offsets.offsets, one_offsets.offsets) << threads << " threads";
            EXPECT_EQ(decode_bytes(*tok, one.back().ids), one_decoded) << threads << " threads";
            EXPECT_LE(space_cut_chunks(text, threads, NormalizerKind::Identity).size(),
                      text.size() / 1024 + 1);
            const std::vector<std::size_t> runs = plan_runs(
                texts.size(), [&](std::size_t i) { return std::uint64_t{texts[i].size()}; },
                threads);
            EXPECT_LE(runs.size(), texts.size() + 1);
        }
    }
    for (std::uint64_t threads :
         {std::uint64_t{1} << 63, std::numeric_limits<std::uint64_t>::max()})
        EXPECT_EQ(chunk_size_for(10, threads), 1u);
    EXPECT_EQ(chunk_size_for(std::numeric_limits<std::size_t>::max(), 2),
              std::numeric_limits<std::size_t>::max() / 2 + 1);
}

}  // namespace
}  // namespace vorix
