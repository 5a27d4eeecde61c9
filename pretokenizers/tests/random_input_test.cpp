// On any valid UTF-8 text the scanner kinds give non-empty pieces, in order, that cover the text
// exactly and start and end at character boundaries.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/iter.h"

namespace vorix {
namespace {

// Encodes a code point as one to four UTF-8 bytes. The caller keeps surrogates out and values at
// or below U+10FFFF.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Characters at the edges of the classes, drawn more often than the rest of the code space.
const char32_t kInteresting[] = {
    ' ',    '\t',   '\n',   '\r',   '\v',   '\f',   '\'',   '/',    '0',     '9',     'a',
    'Z',    's',    'l',    'e',    '.',    0x85,   0xA0,   0xAA,   0xB2,    0xC9,    0xE9,
    0x301,  0x345,  0x663,  0x903,  0x816,  0x1100, 0x2160, 0x24B6, 0x200B,  0x2028,  0x3000,
    0x3040, 0x30FF, 0x3100, 0x4E2D, 0x9FA5, 0x9FA6, 0x20AC, 0xAB,   0xBB,    0x1F600, 0xE0100,
    0x10FFFF, 0x1C5, 0x2B0,
};

// Builds a text of up to 40 characters. Half come from kInteresting, three in ten are ASCII and
// two in ten are any code point above ASCII. Surrogates become U+FFFD, so the result stays valid
// UTF-8. The same generator state always gives the same text.
std::string random_text(std::mt19937& rng) {
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<std::size_t> interesting(0, std::size(kInteresting) - 1);
    std::uniform_int_distribution<char32_t> ascii(0, 0x7F);
    std::uniform_int_distribution<char32_t> any(0x80, 0x10FFFF);
    std::string text;
    for (int i = length(rng); i > 0; --i) {
        const int p = pick(rng);
        char32_t cp = p < 5 ? kInteresting[interesting(rng)] : p < 8 ? ascii(rng) : any(rng);
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        append_utf8(text, cp);
    }
    return text;
}

// A position is a boundary at the end of the text, or where its byte's top two bits are not 10,
// meaning it is not a continuation byte.
bool is_boundary(std::string_view text, std::size_t p) {
    return p == text.size() || (static_cast<unsigned char>(text[p]) & 0xC0) != 0x80;
}

TEST(RandomInput, PiecesCoverTheTextAtCharacterBoundaries) {
    using K = PreTokenizerKind;
    // A fixed seed makes every run draw the same texts, so a failure reproduces.
    std::mt19937 rng(20260101);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = random_text(rng);
        // Bert is not listed because it drops whitespace, so its pieces do not cover the text.
        for (const K kind : {K::Gpt2, K::Gpt2SingleDigit, K::Cl100k, K::Cl100kSingleDigit,
                             K::O200k, K::LetterMark, K::LetterMarkSingleDigit}) {
            PreTokenIter iter = make_pre_token_iter(kind, text);
            std::string_view piece;
            std::size_t covered = 0;
            while (next_piece(iter, piece)) {
                ASSERT_FALSE(piece.empty()) << static_cast<int>(kind);
                // Each piece must start exactly where the previous one ended, so no byte is
                // skipped or counted twice.
                ASSERT_EQ(piece.data(), text.data() + covered) << static_cast<int>(kind);
                covered += piece.size();
                // The end of each piece must fall on a character boundary, never inside a
                // multi-byte sequence.
                ASSERT_TRUE(is_boundary(text, covered)) << static_cast<int>(kind);
            }
            // With the checks above, this proves the pieces join back into the whole text. One
            // more call after the end must still return false.
            ASSERT_EQ(covered, text.size()) << static_cast<int>(kind);
            ASSERT_FALSE(next_piece(iter, piece));
        }
    }
}

}  // namespace
}  // namespace vorix
