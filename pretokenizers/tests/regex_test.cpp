// The split-pattern pre-tokenizer: which pattern wins at a position, what a dropped last
// character does, and how text that no pattern matches becomes pieces of its own.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/iter.h"

namespace vorix {
namespace {

using Patterns = std::vector<std::pair<std::string, bool>>;
using Pieces = std::vector<std::string>;

RegexPreTokenizer compiled(const Patterns& patterns) {
    auto regex = regex_pretokenizer_new(patterns);
    if (!regex) throw std::runtime_error(regex.error());
    return std::move(*regex);
}

Pieces stepped(const RegexPreTokenizer& regex, std::string_view text) {
    Pieces out;
    PreTokenIter iter = make_pre_token_iter(PreTokenizerKind::Regex, text, &regex);
    std::string_view piece;
    while (next_piece(iter, piece)) out.emplace_back(piece);
    EXPECT_FALSE(next_piece(iter, piece));  // the end stays the end
    return out;
}

struct Case {
    Patterns patterns;
    std::string text;
    Pieces pieces;
};

TEST(RegexPreTokenizer, Pieces) {
    const Case cases[] = {
        {{{"[0-9]+", false}, {"[a-z]+", false}}, "abc123", {"abc", "123"}},
        {{{"[0-9]+", false}}, "", {}},
        // The earlier pattern wins, even with a shorter match.
        {{{"a", false}, {"ab", false}}, "ab", {"a", "b"}},
        {{{"[a-z]", false}, {"[a-z]+", false}}, "abc", {"a", "b", "c"}},
        // Text no pattern matches is a piece up to where the next match starts.
        {{{"\\s+", false}}, "hello world", {"hello", " ", "world"}},
        {{{"x", false}}, "aaxbb", {"aa", "x", "bb"}},
        // A dropped last character begins the next piece; a match that drops to nothing is
        // text that no pattern matched.
        {{{"a+b", true}}, "aab", {"aa", "b"}},
        {{{"x", true}}, "xy", {"xy"}},
        {{{"\\s+\\s", true}, {"\\S+", false}}, "a \xC2\xA0\xE3\x80\x80" "b",
         {"a", " \xC2\xA0", "\xE3\x80\x80", "b"}},
        // Empty matches: the character under one is part of a piece, never dropped or split.
        {{{"a*", false}}, "baab", {"b", "aa", "b"}},
        {{{"a*", false}}, "bb", {"b", "b"}},
        {{{"x*", false}}, "\xC3\xA9x\xC3\xA9", {"\xC3\xA9", "x", "\xC3\xA9"}},
        {{{"x*", false}}, "\xF0\x9F\x98\x80", {"\xF0\x9F\x98\x80"}},
        // $ is the end of the text, not of a line; \A sees the text before the position.
        {{{"a$", false}}, "a\na", {"a\n", "a"}},
        {{{"\\Aa", false}, {"b", false}}, "aab", {"a", "a", "b"}},
        // \s and \d are Unicode classes, inside brackets too.
        {{{"\\s+", false}}, "a\xC2\xA0\xE3\x80\x80" "b", {"a", "\xC2\xA0\xE3\x80\x80", "b"}},
        {{{"[\\s,]+", false}}, "a,\xC2\xA0" "b", {"a", ",\xC2\xA0", "b"}},
        {{{"\\d+", false}}, "\xD9\xA3\xD9\xA4x", {"\xD9\xA3\xD9\xA4", "x"}},
        {{{"\\S+", false}}, "a\xC2\xA0" "b", {"a", "\xC2\xA0", "b"}},
        // \S inside a bracket is the complement of the Unicode spaces too, negated or not.
        {{{"[^\\S]+|\\S+", false}}, "\t\xC2\x85x", {"\t\xC2\x85", "x"}},
        {{{"[\\S,]+", false}}, "a,\xE2\x80\x83\xE2\x80\x8B" "b", {"a,", "\xE2\x80\x83",
                                                               "\xE2\x80\x8B" "b"}},
        {{{"[^\\D]+", false}}, "x\xEF\xBC\x91\xD9\xA3y", {"x", "\xEF\xBC\x91\xD9\xA3", "y"}},
        // Groups of a pattern's own do not hide which pattern won.
        {{{"(a)(b)?|(?P<n>c)", false}, {"(x)(y)", true}}, "abxyc", {"ab", "x", "y", "c"}},
        // Case-insensitive groups.
        {{{"(?i:ab)", false}}, "xAbaB", {"x", "Ab", "aB"}},
    };
    for (const Case& c : cases) {
        const RegexPreTokenizer regex = compiled(c.patterns);
        EXPECT_EQ(stepped(regex, c.text), c.pieces) << c.patterns.front().first << " on " << c.text;
        Pieces all;
        for_each_piece(PreTokenizerKind::Regex, c.text, &regex,
                       [&](std::string_view piece) { all.emplace_back(piece); });
        EXPECT_EQ(all, c.pieces) << c.patterns.front().first << " on " << c.text;
    }
}

TEST(RegexPreTokenizer, RefusedPatterns) {
    for (const std::string p : {"(?<=a)b", "(a", "a{2000}", "((a{1000}){1000}){1000}", "\\p{Nope}"})
        EXPECT_FALSE(regex_pretokenizer_new(Patterns{{p, false}}).has_value()) << p;
}

TEST(RegexPreTokenizer, TextWithoutMatchesIsOnePieceInOneScan) {
    // Every anchored search fails here and would scan to the end; the pieces come from one
    // search for the next match instead of one per position.
    const std::string text(1 << 20, 'a');
    const RegexPreTokenizer regex = compiled({{"\\p{L}+!", false}, {"b", false}});
    EXPECT_EQ(stepped(regex, text), Pieces{text});
    EXPECT_EQ(stepped(regex, text + "b"), (Pieces{text, "b"}));
}

TEST(RegexPreTokenizer, SharedBetweenThreads) {
    const RegexPreTokenizer regex = compiled({{"\\p{L}+", false}, {"\\s+\\s", true}});
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "word  \xC3\xA9t\xC3\xA9 12 ";
    const Pieces want = stepped(regex, text);
    std::vector<Pieces> got(4);
    {
        std::vector<std::jthread> threads;
        for (Pieces& g : got) threads.emplace_back([&] { g = stepped(regex, text); });
    }
    for (const Pieces& g : got) EXPECT_EQ(g, want);
}

}  // namespace
}  // namespace vorix

namespace vorix {
namespace {

// Each thread searches a compiled copy of its own, cached per thread for a few pre-tokenizers:
// more pre-tokenizers than the cache holds, used in turn, made and dropped between uses, on
// several threads, each keep their own pieces.
TEST(RegexPreTokenizer, PerThreadCopiesStayWithTheirPreTokenizer) {
    const std::string text = "ab12 cd  3e,f gh45";
    const std::vector<std::pair<Patterns, Pieces>> cases = {
        {{{"\\p{L}+", false}}, {"ab", "12 ", "cd", "  3", "e", ",", "f", " ", "gh", "45"}},
        {{{"\\d+", false}}, {"ab", "12", " cd  ", "3", "e,f gh", "45"}},
        {{{" ?\\p{L}+", false}}, {"ab", "12", " cd", "  3", "e", ",", "f", " gh", "45"}},
        {{{"\\s+", false}}, {"ab12", " ", "cd", "  ", "3e,f", " ", "gh45"}},
        {{{"[a-z]", false}}, {"a", "b", "12 ", "c", "d", "  3", "e", ",", "f", " ", "g", "h", "45"}},
        {{{"\\s+\\s", true}, {"\\S+", false}}, {"ab12", " ", "cd", " ", " ", "3e,f", " ", "gh45"}},
    };
    auto run = [&] {
        for (int round = 0; round < 3; ++round) {
            std::vector<RegexPreTokenizer> kept;
            for (const auto& [patterns, pieces] : cases) kept.push_back(compiled(patterns));
            for (int pass = 0; pass < 2; ++pass)
                for (std::size_t i = 0; i < cases.size(); ++i)
                    EXPECT_EQ(stepped(kept[i], text), cases[i].second) << i;
            // Made and dropped at once: a later one may take the same address.
            for (const auto& [patterns, pieces] : cases)
                EXPECT_EQ(stepped(compiled(patterns), text), pieces);
        }
    };
    std::vector<std::jthread> threads;
    for (int t = 0; t < 3; ++t) threads.emplace_back(run);
    run();
}

}  // namespace
}  // namespace vorix
