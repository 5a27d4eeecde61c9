// The Bert scanner: whitespace dropped, punctuation and CJK ideographs alone, words otherwise.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pieces.h"

namespace vorix {
namespace {

using testing::pieces_of;
using Pieces = std::vector<std::string>;

// The rows pin the edges of the classes. ASCII symbols such as $ and + count as punctuation, but
// the euro sign does not. No-break and ideographic spaces separate words, but zero width space
// stays inside one. Delete, vertical tab and other control bytes are not whitespace: each ends the
// word before it and begins a new piece. U+2CEB0 lies past the CJK blocks, so it joins its
// neighbours as a word.
TEST(BertScanner, Table) {
    const struct {
        std::string text;
        Pieces pieces;
    } cases[] = {
        {"", {}},
        {" \t\n\r ", {}},
        {"Hello, world! 12ab", {"Hello", ",", "world", "!", "12ab"}},
        {"don't", {"don", "'", "t"}},
        {"a_b-c", {"a", "_", "b", "-", "c"}},
        {"U.S.A.", {"U", ".", "S", ".", "A", "."}},
        {"  leading and trailing  ", {"leading", "and", "trailing"}},
        {"a\tb\nc", {"a", "b", "c"}},
        {"\u4e2d\u6587ab", {"\u4e2d", "\u6587", "ab"}},
        {"ab\u4e2dcd", {"ab", "\u4e2d", "cd"}},
        {"\U00020000x", {"\U00020000", "x"}},           // CJK extension B
        {"a\U0002B820b", {"a", "\U0002B820", "b"}},    // BERT's blocks run on through E
        {"a\U0002CEB0b", {"a\U0002CEB0b"}},
        {"\uac00\ub098 \u3042\u3044", {"\uac00\ub098", "\u3042\u3044"}},  // Hangul, kana: words
        {"\u20ac5", {"\u20ac5"}},                       // a currency symbol is no punctuation
        {"$5 a+b", {"$", "5", "a", "+", "b"}},          // ASCII symbols are punctuation here
        {"\u00bfQu\u00e9?", {"\u00bf", "Qu\u00e9", "?"}},
        {"cafe\u0301", {"cafe\u0301"}},                 // a mark continues a word
        {"a\u00a0b", {"a", "b"}},                       // no-break space is whitespace
        {"a\u3000b", {"a", "b"}},
        {"a\u200bb", {"a\u200bb"}},                     // zero width space is not
        {"a\x7f" "b", {"a", "\x7f" "b"}},               // delete ends a word, starts one
        {"a\vb", {"a", "\vb"}},
        {"\x01\x02", {"\x01", "\x02"}},
        {"x\u2014y", {"x", "\u2014", "y"}},             // em dash, Pd
        {"\u00ab\u00bb", {"\u00ab", "\u00bb"}},         // Pi, Pf
        {"\u0661\u0662", {"\u0661\u0662"}},             // non-ASCII digits join words
    };
    // Streaming the text after the expectation names the failing input in the message.
    for (const auto& c : cases)
        EXPECT_EQ(pieces_of(PreTokenizerKind::Bert, c.text), c.pieces) << c.text;
}

// Trailing whitespace after the last word yields no piece. A finished iterator must keep returning
// false on later calls instead of restarting or reading past the text.
TEST(BertScanner, ExhaustedIteratorStaysExhausted) {
    PreTokenIter iter = make_pre_token_iter(PreTokenizerKind::Bert, "a  ");
    std::string_view piece;
    EXPECT_TRUE(next_piece(iter, piece));
    EXPECT_EQ(piece, "a");
    EXPECT_FALSE(next_piece(iter, piece));
    EXPECT_FALSE(next_piece(iter, piece));
}

// Encodes a code point as one to four UTF-8 bytes. The caller keeps surrogates out and values at
// or below U+10FFFF. For example, U+00E9 takes the two-byte branch: 0xC0|3 gives 0xC3 and
// 0x80|0x29 gives 0xA9.
void append_utf8(std::string& s, char32_t cp) {
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Pieces are in order, never overlap, and only whitespace lies between them; the per-text loop
// gives the pieces of the iterator.
TEST(BertScanner, RandomTextsLeaveOutOnlyWhitespace) {
    // A fixed seed gives the same 3000 texts on every run, so a failure reproduces.
    std::mt19937 rng(14);
    // These are code points at class edges: ASCII and non-ASCII whitespace, a line separator,
    // punctuation, CJK ideographs in two planes, Hangul, a combining mark, delete, vertical tab,
    // zero width space and an em dash.
    const char32_t interesting[] = {' ', '\t', '\n', 0xA0, 0x3000, 0x2028, ',', '\'', 'a', '7',
                                    0x4E2D, 0x20000, 0xAC00, 0x301, 0x7F, 0x0B, 0x200B, 0x2014};
    std::uniform_int_distribution<int> length(0, 30), pick(0, 9);
    std::uniform_int_distribution<std::size_t> which(0, std::size(interesting) - 1);
    std::uniform_int_distribution<char32_t> ascii(0, 0x7F), any(0x80, 0x10FFFF);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int i = length(rng); i > 0; --i) {
            const int p = pick(rng);
            // Half the characters come from the edge list, three in ten are ASCII, and two in ten
            // are anything above ASCII.
            char32_t cp = p < 5 ? interesting[which(rng)] : p < 8 ? ascii(rng) : any(rng);
            // Surrogates have no valid UTF-8 form, so they become U+FFFD.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
            append_utf8(text, cp);
        }
        PreTokenIter iter = make_pre_token_iter(PreTokenizerKind::Bert, text);
        std::string_view piece;
        std::vector<std::string_view> stepped;
        std::size_t covered = 0;
        std::string gaps;
        // Each piece must be non-empty and start at or after the end of the one before it. The
        // bytes skipped between pieces are gathered into gaps.
        while (next_piece(iter, piece)) {
            ASSERT_FALSE(piece.empty());
            // Pieces view into text, so the pointer difference gives their byte offset.
            const auto at = static_cast<std::size_t>(piece.data() - text.data());
            ASSERT_GE(at, covered);
            gaps.append(text, covered, at - covered);
            covered = at + piece.size();
            stepped.push_back(piece);
        }
        // The tail after the last piece is a gap too.
        gaps.append(text, covered);
        // Scanning the gaps again must give no pieces, which holds only if every skipped byte is
        // whitespace the scanner drops.
        for (const std::string& ws : pieces_of(PreTokenizerKind::Bert, gaps))
            ADD_FAILURE() << "a gap holds \"" << ws << "\"";
        std::vector<std::string_view> looped;
        // With a null third argument, for_each_piece must produce the same views, in the same
        // order, as stepping the iterator.
        for_each_piece(PreTokenizerKind::Bert, text, nullptr,
                       [&](std::string_view p) { looped.push_back(p); });
        ASSERT_EQ(looped, stepped);
    }
}

}  // namespace
}  // namespace vorix
