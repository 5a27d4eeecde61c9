#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "daac/build.h"
#include "encoder/wordpiece.h"
#include "fixtures.h"
#include "hf/from_json.h"
#include "tokenizer/bert_ascii.h"
#include "tokenizer/bert_chars.h"
#include "trie.h"

namespace vorix {
namespace {

using testing::entries_of;
using testing::id_of;

constexpr TokenId kUnk = 0;

WordPieceEncoder encoder_of(const std::vector<std::string>& tokens, std::uint64_t max_chars = 100,
                            std::string_view prefix = "##") {
    return wordpiece_encoder_from_json(entries_of(tokens), kUnk, prefix, max_chars);
}

// Ids as token texts, for readable failures.
std::vector<std::string> texts(const std::vector<std::string>& tokens,
                               const std::vector<TokenId>& ids) {
    std::vector<std::string> out;
    for (TokenId id : ids) out.push_back(id < tokens.size() ? tokens[id] : "?");
    return out;
}

TEST(WordPiece, GreedyLongestMatchTable) {
    const std::vector<std::string> tokens = {"[UNK]", "un",  "##aff", "##able", "a",    "abc",
                                             "##xyz", "##a", "é",     "##é",    "u",    "##n",
                                             "internationalization!"};
    const WordPieceEncoder enc = encoder_of(tokens);
    struct Case {
        std::string word;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"unaffable", {"un", "##aff", "##able"}},
        {"a", {"a"}},
        {"q", {"[UNK]"}},                 // a byte without a token of its own
        {"abc", {"abc"}},                 // whole-word lookup
        {"abcxyz", {"abc", "##xyz"}},
        {"abcq", {"[UNK]"}},              // no continuation starts with q
        {"abcxy", {"[UNK]"}},             // the continuation walk ends without a match
        {"aaa", {"a", "##a", "##a"}},
        {"éé", {"é", "##é"}},
        {"un" "affx", {"[UNK]"}},         // tokens found before the failure are dropped
        {"un", {"un"}},
        {"unn", {"un", "##n"}},
        {std::string(101, 'a'), {"[UNK]"}},  // more characters than the limit
        {"internationalization!", {"internationalization!"}},  // longer than 16 bytes: walked
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(tokens, encode_wordpiece(enc, c.word)), c.expected) << c.word;

    // 101 bytes in 100 characters is within the limit of 100.
    std::string word(99, 'a');
    word += "é";
    EXPECT_EQ(encode_wordpiece(enc, word).size(), 100u);
    // Bytes that are not UTF-8 count one each.
    std::string bad(101, '\xFF');
    EXPECT_EQ(encode_wordpiece(enc, bad), std::vector<TokenId>{kUnk});
}

// Without any token that starts with the prefix, a word that is one token is still found: only
// a word that needs a continuation gives the unknown id.
TEST(WordPiece, NoContinuationTokens) {
    const std::vector<std::string> tokens = {"[UNK]", "internationalization", "ab", "a"};
    const WordPieceEncoder enc = encoder_of(tokens);
    EXPECT_FALSE(enc.automaton.continuation.has_value());
    EXPECT_EQ(encode_wordpiece(enc, "internationalization"),
              std::vector<TokenId>{id_of(tokens, "internationalization")});
    EXPECT_EQ(encode_wordpiece(enc, "ab"), std::vector<TokenId>{id_of(tokens, "ab")});
    EXPECT_EQ(encode_wordpiece(enc, "abab"), std::vector<TokenId>{kUnk});
    EXPECT_EQ(encode_wordpiece(enc, "internationalizations"), std::vector<TokenId>{kUnk});
}

TEST(WordPiece, OtherPrefixAndLimits) {
    const std::vector<std::string> tokens = {"[UNK]", "go", "@@ing", "##ing"};
    const WordPieceEncoder at = encoder_of(tokens, 100, "@@");
    EXPECT_EQ(texts(tokens, encode_wordpiece(at, "going")), (std::vector<std::string>{"go", "@@ing"}));
    const WordPieceEncoder none = encoder_of(tokens, 0);
    EXPECT_EQ(encode_wordpiece(none, "go"), std::vector<TokenId>{kUnk});
    const WordPieceEncoder all = encoder_of(tokens, ~std::uint64_t{0});
    EXPECT_EQ(texts(tokens, encode_wordpiece(all, "going")), (std::vector<std::string>{"go", "##ing"}));
}

TEST(WordPiece, FromStoredAutomatonAgrees) {
    const std::vector<std::string> tokens = {"[UNK]", "un", "##aff", "##able", "a", "##a", "b"};
    const WordPieceEncoder a = encoder_of(tokens);
    Trie trie = trie_new();
    for (std::size_t i = 0; i < tokens.size(); ++i)
        trie_add(trie, tokens[i], static_cast<std::uint32_t>(i));
    set_continuation_prefix(trie, "##");
    const std::optional<DecoderVocab> vocab =
        decoder_vocab_from_tokens(tokens, DecodeMode::WordPieceJoin);
    ASSERT_TRUE(vocab);
    const WordPieceEncoder b =
        wordpiece_encoder_from_tkz(daac_build(std::move(trie)), kUnk, "##", tokens.size(), *vocab,
                                   100);
    EXPECT_EQ(a.automaton, b.automaton);
    std::vector<std::string> words = tokens;
    words.insert(words.end(), {"unaffable", "aaab", "x", "unx"});
    for (const std::string& w : words)
        EXPECT_EQ(encode_wordpiece(a, w), encode_wordpiece(b, w)) << w;
}

// The greedy longest match, spelled out: the reference for the encoder's lookups.
std::vector<TokenId> naive_wordpiece(const std::vector<std::string>& tokens,
                                     std::string_view word) {
    if (word.size() > 100) return {kUnk};
    const auto id_of_bytes = [&](std::string_view s) -> std::optional<TokenId> {
        for (std::size_t i = tokens.size(); i-- > 0;)
            if (tokens[i] == s) return static_cast<TokenId>(i);
        return std::nullopt;
    };
    std::vector<TokenId> ids;
    for (std::size_t pos = 0; pos < word.size();) {
        std::optional<TokenId> best;
        std::size_t end = pos;
        for (std::size_t e = word.size(); e > pos && !best; --e) {
            const std::string piece =
                (pos == 0 ? "" : "##") + std::string(word.substr(pos, e - pos));
            best = id_of_bytes(piece);
            end = e;
        }
        if (!best) return {kUnk};
        ids.push_back(*best);
        pos = end;
    }
    return ids;
}

// Words looked up a batch at a time, token table first or memo first, agree with the greedy
// longest match, the first time and from the memo; encoders never read each other's entries.
TEST(WordPiece, BatchLookupsAgree) {
    const std::vector<std::string> tokens = {
        "[UNK]", "a", "b", "c", "##a", "##b", "##c", "ab", "abc", "##bc", "abcabcabcabcabca",
        "abcabcabcabcabcab", ".", "x"};
    const WordPieceEncoder enc = encoder_of(tokens);
    const std::vector<std::string> other_tokens = {"[UNK]", "a", "##b", "b", "ab", "##a"};
    const WordPieceEncoder other = encoder_of(other_tokens);
    std::vector<std::string> words = {"a", ".", "q", "ab", "abc", "abca", "abcabc", "ba", "abq",
                                      "abcabcabcabcabca", "abcabcabcabcabcab", "abcabcabcabcabcabc",
                                      std::string(40, 'a'), std::string(10, 'a'), "x", "xa"};
    std::string buffer;
    std::vector<WordSpan> spans;
    for (const std::string& w : words) {
        spans.push_back(WordSpan{buffer.size(), w.size()});
        buffer += w;
    }
    buffer.append(kWordPadding, '\0');
    std::vector<TokenId> expected, theirs;
    for (const std::string& w : words) {
        const std::vector<TokenId> ids = naive_wordpiece(tokens, w);
        expected.insert(expected.end(), ids.begin(), ids.end());
        const std::vector<TokenId> other_ids = naive_wordpiece(other_tokens, w);
        theirs.insert(theirs.end(), other_ids.begin(), other_ids.end());
    }
    WordMemo& memo = word_memo();
    for (const bool memo_first : {false, true, true, false}) {
        for (const WordPieceEncoder* e : {&enc, &other}) {
            memo.memo_first = memo_first;
            std::vector<TokenId> out(buffer.size() + kMemoIds);
            TokenId* end = encode_padded_words(*e, memo, buffer.data(), spans.data(), spans.size(),
                                               out.data());
            out.resize(static_cast<std::size_t>(end - out.data()));
            EXPECT_EQ(out, e == &enc ? expected : theirs) << memo_first;
        }
    }
}

std::string wordpiece_json(const std::string& vocab, const std::string& extra = "") {
    return R"({"model": {"type": "WordPiece", "vocab": )" + vocab + extra + "}}";
}

std::string load_error_text(const std::expected<Tokenizer, LoadError>& t) {
    return t ? std::string("loaded") : to_string(t.error());
}

std::vector<TokenId> ids_of(const Tokenizer& t, std::string_view text) {
    return encode(t, text, false).ids;
}

TEST(WordPieceLoading, RoadDefaultsAndBertScanner) {
    // No "type": a prefix string and no merges make it WordPiece; the defaults apply.
    auto t = from_json_str(
        R"({"model": {"vocab": {"[UNK]": 0, "hello": 1, "##s": 2, ",": 3},
            "continuing_subword_prefix": "##"}})");
    ASSERT_TRUE(t.has_value()) << to_string(t.error());
    EXPECT_EQ(encoder_kind(t->encoder), EncoderKind::WordPiece);
    EXPECT_EQ(t->pre_tokenizer_kind, PreTokenizerKind::Bert);
    EXPECT_EQ(t->pretokenizer_family, 4u);
    EXPECT_EQ(t->decoder_vocab.decode_mode, DecodeMode::WordPieceJoin);
    const auto& wp = std::get<WordPieceEncoder>(t->encoder.model);
    EXPECT_EQ(wp.unk_id, 0u);
    EXPECT_EQ(wp.continuing_subword_prefix, "##");
    EXPECT_EQ(wp.max_input_chars_per_word, 100u);
    EXPECT_EQ(ids_of(*t, "hellos, hello  x"), (std::vector<TokenId>{1, 2, 3, 1, 0}));
    EXPECT_EQ(decode(*t, ids_of(*t, "hellos, hello")), "hellos , hello");

    // A recognised pre-tokenizer stays; a custom split pattern is dropped for Bert.
    auto bl = from_json_str(wordpiece_json(R"({"a": 0})", R"(}, "pre_tokenizer": {"type": "ByteLevel")"));
    ASSERT_TRUE(bl.has_value());
    EXPECT_EQ(bl->pre_tokenizer_kind, PreTokenizerKind::Gpt2);
    auto split = from_json_str(wordpiece_json(
        R"({"a": 0})", R"(}, "pre_tokenizer": {"type": "Split", "pattern": {"Regex": "a"})"));
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->pre_tokenizer_kind, PreTokenizerKind::Bert);
    EXPECT_EQ(split->regex, nullptr);
}

TEST(WordPieceLoading, CasedAndPrefixlessVocabularies) {
    auto cased = from_json_str(wordpiece_json(
        R"({"[UNK]": 0, "Hello": 1, "hello": 2, "H": 3, "##ello": 4})", R"(, "unk_token": "[UNK]")"));
    ASSERT_TRUE(cased.has_value());
    EXPECT_EQ(ids_of(*cased, "Hello hello Hellooo"), (std::vector<TokenId>{1, 2, 0}));

    // Without any "##" token a word that is one token is still found, at any length.
    auto plain = from_json_str(wordpiece_json(
        R"({"[PAD]": 0, "[UNK]": 1, "internationalization": 2, "a": 3})"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(ids_of(*plain, "internationalization a aa"), (std::vector<TokenId>{2, 3, 1}));
}

TEST(WordPieceLoading, IdsMustBeZeroToNMinusOne) {
    const char* refused[] = {
        R"({"[PAD]": 0, "a": 1, "[UNK]": 100})",   // a gap
        R"({"x": "0", "a": 1, "[UNK]": 2})",         // not an integer
        R"({"x": -1, "a": 0, "[UNK]": 1})",
        R"({"x": 1.0, "a": 0, "[UNK]": 2})",
        R"({"a": 0, "b": 0})",                       // a repeat
        R"({"a": 1, "b": 2})",                       // not from 0
        R"({"a": 4294967296})",                      // 2^32: its low bits are 0
    };
    for (const char* vocab : refused)
        EXPECT_EQ(load_error_text(from_json_str(wordpiece_json(vocab))),
                  "Invalid format: vocab ids should be the integers 0 to the vocab size - 1, each once")
            << vocab;
    // Ids out of file order are fine; the unknown id keeps the file's id.
    auto t = from_json_str(wordpiece_json(R"({"b": 2, "[UNK]": 1, "a": 0})"));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(ids_of(*t, "a b c"), (std::vector<TokenId>{0, 2, 1}));
    EXPECT_EQ(id_to_token(*t, 2), "b");
    // An empty vocabulary loads; every word is the (absent) unknown id 0.
    EXPECT_TRUE(from_json_str(wordpiece_json("{}")).has_value());
}

// Hostile vocabularies load or fail cleanly and encode without crashing.
TEST(WordPieceLoading, HostileVocabularies) {
    const std::string huge(1 << 20, 'z');
    struct Case {
        std::string vocab;
        std::string extra;
    } cases[] = {
        {R"({"[UNK]": 0, ")" + huge + R"(": 1, "z": 2, "##z": 3})", ""},
        {R"({"[UNK]": 0, "a": 1, "##a": 2})", R"(, "continuing_subword_prefix": ")" + std::string(64, '#') + "\""},
        {R"({"": 0, "a": 1, "##": 2, "##a": 3})", ""},
        {R"({"[UNK]": 0, "a": 1, "a": 2})", ""},
        {R"({"[UNK]": 0, "a": 1, "##a": 2})", R"(, "continuing_subword_prefix": "")"},
        {R"({"[UNK]": 0, "a": 1})", R"(, "max_input_chars_per_word": 0)"},
        {R"({"[UNK]": 0, "a": 1, "##a": 2})", R"(, "max_input_chars_per_word": 18446744073709551615)"},
        {R"({"[UNK]": 0, "a": 1})", R"(, "max_input_chars_per_word": -5, "unk_token": 7)"},
    };
    const std::string text = "a aaaa " + huge + " zz ## " + std::string(300, 'a') + " \xC3\xA9";
    for (const Case& c : cases) {
        auto t = from_json_str(wordpiece_json(c.vocab, c.extra));
        if (!t) continue;  // a clean refusal is fine too
        const Encoding e = encode_with_offsets(*t, text, true);
        for (const auto& [start, end] : e.offsets) EXPECT_LE(end, text.size() + 2);
        const std::vector<TokenId> ids = ids_of(*t, text);
        for (TokenId id : ids) EXPECT_LT(id, std::max<std::size_t>(1, vocab_size(t->decoder_vocab)));
        (void)decode(*t, ids);
    }
    // The 1 MB token is one word of more than 100 characters, or found whole without a limit.
    auto t = from_json_str(wordpiece_json(cases[0].vocab));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(encode_piece(t->encoder, huge), std::vector<TokenId>{0});
    auto unlimited = from_json_str(
        wordpiece_json(cases[0].vocab, R"(, "max_input_chars_per_word": 18446744073709551615)"));
    ASSERT_TRUE(unlimited.has_value());
    EXPECT_EQ(encode_piece(unlimited->encoder, huge), std::vector<TokenId>{1});
    EXPECT_EQ(encode_piece(unlimited->encoder, huge + "z"), (std::vector<TokenId>{1, 3}));
}

// Offsets give the bytes each token covers in the normalized text.
TEST(WordPieceOffsets, ContinuationAndUnknownCoverTheirBytes) {
    auto t = from_json_str(wordpiece_json(R"({"[UNK]": 0, "un": 1, "##aff": 2, "##able": 3, "!": 4})"));
    ASSERT_TRUE(t.has_value());
    const Encoding e = encode_with_offsets(*t, "unaffable xyz !", false);
    EXPECT_EQ(e.ids, (std::vector<TokenId>{1, 2, 3, 0, 4}));
    EXPECT_EQ(e.offsets, (std::vector<Offset>{{0, 2}, {2, 5}, {5, 9}, {10, 13}, {14, 15}}));
}

}  // namespace
}  // namespace vorix

namespace vorix {
namespace {

// The ASCII road, and the character road it takes around other characters, give the ids of
// normalizing the whole span first, whatever the span holds.
TEST(WordPieceAsciiRoad, AgreesWithNormalizingFirst) {
    std::vector<std::string> tokens = {"[UNK]", "##s", "##e", "\xC3\xA9", "##\xC3\xA9", "caf"};
    for (char c = '!'; c <= '~'; ++c) {
        tokens.emplace_back(1, c);
        tokens.push_back(std::string("##") + c);
    }
    for (const char* w : {"hello", "world", "Hello", "ab", "##ab", "a1", "\xE4\xB8\xAD"})
        tokens.emplace_back(w);
    Encoder encoder{wordpiece_encoder_from_json(testing::entries_of(tokens), 0, "##", 100)};
    const char* alphabet[] = {"a", "b", "H", "e", "l", "o", " ", "\t", "\n", ",", ".", "1", "\x01",
                              "\x7F", "\xC3\xA9", "E\xCC\x81", "\xE4\xB8\xAD", "\xC2\xA0",
                              "\xE2\x80\x8B", "hello ", "world ",
                              // Hangul (three letters once decomposed), dotted capital I, not
                              // equal (a sign and a stripped mark), a spacing mark that reorders
                              // (not removed), a Tibetan vowel of two marks, ideographic space,
                              // capital sharp s, line separator, ohm, U+FFFD, a quotation mark,
                              // a Devanagari spacing mark, NEL, a mark of class 230 alone
                              "\xED\x95\x9C", "\xC4\xB0", "\xE2\x89\xA0", "\xF0\x9D\x85\xA5",
                              "\xE0\xBD\xB3", "\xE3\x80\x80", "\xE1\xBA\x9E", "\xE2\x80\xA8",
                              "\xE2\x84\xA6", "\xEF\xBF\xBD", "\xC2\xAB", "\xE0\xA4\x83",
                              "\xC2\x85", "\xCC\x81"};
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<int> length(0, 200);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int i = length(rng); i > 0; --i) text += alphabet[pick(rng)];
        if (round % 3 == 0) text += std::string(100, 'x') + " hello";  // long clean stretches
        if (round % 100 == 0) {
            // Many words in one span (several batches) and a long word of other characters.
            for (int i = 0; i < 3000; ++i) text += alphabet[pick(rng)];
            for (int i = 0; i < 3000; ++i) text += "\xC3\xA9";
        }
        for (NormalizerKind nk : {NormalizerKind::BertLowercase, NormalizerKind::BertClean,
                                  NormalizerKind::Identity}) {
            std::vector<TokenId> fast, general;
            ASSERT_TRUE(encode_bert_ascii_into(encoder, nk, PreTokenizerKind::Bert, text, fast));
            const NormalizedText normalized = apply_normalizer(nk, text);
            encode_pretokenized_into(encoder, PreTokenizerKind::Bert, nullptr, normalized.view(),
                                     general);
            ASSERT_EQ(fast, general) << static_cast<int>(nk) << " \"" << text << "\"";
        }
    }
    std::vector<TokenId> ids = {7};
    // A mark that decomposing text may move past another one is left to the general road.
    EXPECT_FALSE(encode_bert_by_chars(std::get<WordPieceEncoder>(encoder.model),
                                      NormalizerKind::BertLowercase, "a\xF0\x9D\x85\xA5", ids));
    EXPECT_EQ(ids, std::vector<TokenId>{7});
    ids.clear();
    EXPECT_FALSE(encode_bert_ascii_into(encoder, NormalizerKind::Nfc, PreTokenizerKind::Bert, "a", ids));
    EXPECT_FALSE(encode_bert_ascii_into(encoder, NormalizerKind::BertClean, PreTokenizerKind::Gpt2, "a", ids));
    EXPECT_TRUE(ids.empty());
}

}  // namespace
}  // namespace vorix
