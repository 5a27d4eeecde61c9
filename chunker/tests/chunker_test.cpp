#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chunk.h"

namespace vorix {
namespace {

std::vector<std::string> all_chunks(Chunker c) {
    std::vector<std::string> out;
    while (auto chunk = next_chunk(c)) out.emplace_back(*chunk);
    return out;
}

using Chunks = std::vector<std::string>;

TEST(Chunker, DelimiterTable) {
    struct Case {
        std::string text;
        std::string delimiters;
        std::size_t target;
        bool prefix;
        Chunks chunks;
    } cases[] = {
        {"aaaa bbbb cccc dddd", " ", 8, true, {"aaaa", " bbbb", " cccc", " dddd"}},
        {"aaaa bbbb cccc dddd", " ", 10, true, {"aaaa bbbb", " cccc dddd"}},
        {"aaaa bbbb cccc dddd", " ", 8, false, {"aaaa ", "bbbb ", "cccc ", "dddd"}},
        {"aaaaaaaaaaaa", " ", 5, true, {"aaaaa", "aaaaa", "aa"}},   // no delimiter: hard cuts
        {"a bbbbbbbbbb", " ", 4, true, {"a", " bbb", "bbbb", "bbb"}},  // space at window start
        {"short", " ", 10, true, {"short"}},
        {"", " ", 10, true, {}},
        {"ab\ncd ef\ngh", " \n", 4, true, {"ab", "\ncd", " ef", "\ngh"}},
        {"ab\ncd ef\tgh", " \n\t\r", 4, true, {"ab", "\ncd", " ef", "\tgh"}},  // table mode
        {"abc", " ", 0, true, {"a", "b", "c"}},  // a target of 0 is taken as 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(all_chunks(make_delimiter_chunker(c.text, c.delimiters, c.target, c.prefix)),
                  c.chunks)
            << "'" << c.text << "' target " << c.target;
    }
}

TEST(Chunker, PatternWithRunsAndForwardFallback) {
    const std::string m = "\xE2\x96\x81";
    const std::string text = "ab" + m + m + "cd" + m + "ef";
    EXPECT_EQ(all_chunks(make_pattern_chunker(text, m, 6, true, true, true)),
              (Chunks{"ab", m + m + "cd", m + "ef"}));
    // No pattern after the window: the rest is one chunk.
    EXPECT_EQ(all_chunks(make_pattern_chunker("abcdefghij", m, 3, true, true, true)),
              (Chunks{"abcdefghij"}));
    // Without runs, the last occurrence inside the window wins.
    EXPECT_EQ(all_chunks(make_pattern_chunker("a" + m + "b" + m + "cdefgh", m, 8, true, false,
                                              false)),
              (Chunks{"a" + m + "b", m + "cdefg", "h"}));
}

TEST(Chunker, ConsecutiveDelimitersCutAtTheRunStart) {
    EXPECT_EQ(all_chunks(make_delimiter_chunker("ab   cdefgh", " ", 6, true, true, false)),
              (Chunks{"ab", "   cde", "fgh"}));
    EXPECT_EQ(all_chunks(make_delimiter_chunker("abcdefgh  ij", " ", 4, true, true, true)),
              (Chunks{"abcdefgh", "  ij"}));
}

TEST(Chunker, WholeCharactersOnHardCuts) {
    // Twelve 2-byte characters with no space: hard cuts of 5 bytes move back to a boundary.
    std::string text;
    for (int i = 0; i < 12; ++i) text += "\xC3\xA9";
    Chunker c = make_delimiter_chunker(text, " ", 5, true);
    c.whole_chars = true;
    std::string joined;
    for (const std::string& chunk : all_chunks(c)) {
        EXPECT_EQ(chunk.size() % 2, 0u);
        joined += chunk;
    }
    EXPECT_EQ(joined, text);
    // A target shorter than one character still advances past it.
    Chunker d = make_delimiter_chunker("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", " ", 2, true);
    d.whole_chars = true;
    EXPECT_EQ(all_chunks(d), (Chunks{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}));
}

}  // namespace
}  // namespace vorix
