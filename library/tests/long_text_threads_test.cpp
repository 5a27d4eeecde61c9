#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "hf/from_json.h"
#include "tokenizer/long_text.h"
#include "common/parallel.h"
#include "tokenizer/space_cuts.h"
#include "tokenizer/tokenizer.h"
#include "vocab_reader.h"

namespace vorix {
namespace {

struct ThreadPin {
    explicit ThreadPin(std::uint64_t n) { set_thread_count_override(n); }
    ~ThreadPin() { set_thread_count_override(0); }
};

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
    texts.push_back([] {
        std::string s;
        for (int i = 0; i < 4997; ++i) s += "w\n";
        return s + "        y";
    }());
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
            std::vector<TokenId> one;
            {
                ThreadPin pin(1);
                one = encode(*t, text, false).ids;
            }
            for (std::uint64_t threads : {2, 3, 8, 64}) {
                ThreadPin pin(threads);
                ASSERT_EQ(encode(*t, text, false).ids, one)
                    << name << ", " << threads << " threads, " << text.size() << " bytes";
                ASSERT_EQ(count_tokens(*t, text), one.size());
            }
        }
    }
}

TEST(LongTextThreads, TheIssueTextKeepsItsWhitespaceRun) {
    const std::string path = testing::tokenizer_path("llama3");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
    auto t = from_json(path);
    ASSERT_TRUE(t.has_value());
    std::string s;
    for (int i = 0; i < 4997; ++i) s += "w\n";
    s += "        y";
    ThreadPin pin(8);
    const std::vector<TokenId> ids = encode(*t, s, false).ids;
    ASSERT_GE(ids.size(), 4u);
    EXPECT_EQ(std::vector<TokenId>(ids.end() - 4, ids.end()),
              (std::vector<TokenId>{86, 198, 286, 379}));
}

}  // namespace
}  // namespace vorix
