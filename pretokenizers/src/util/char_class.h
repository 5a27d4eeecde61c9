#pragma once

// Character classes of the scanners. ASCII is classified by byte tests alone; a code point of
// U+0080 or above is classified by the bits of one Unicode table lookup (`unicode::properties`),
// so a scanner that needs several tests on one character looks it up once.

#include <cstdint>

#include "unicode/unicode.h"

namespace vorix {

inline bool is_ascii_letter(std::uint32_t b) { return ((b | 0x20) - 'a') < 26; }
inline bool is_ascii_lower(std::uint32_t b) { return (b - 'a') < 26; }
inline bool is_ascii_upper(std::uint32_t b) { return (b - 'A') < 26; }
inline bool is_ascii_digit(std::uint32_t b) { return (b - '0') < 10; }
// A space or a tab, tested by a bit of a mask: unlike a chain of comparisons it is not merged into
// a jump table with the tests after it, and the common case of a piece that starts with a space
// stays one well-predicted branch.
inline bool is_space_or_tab(std::uint32_t b) {
    constexpr std::uint64_t kMask = (1ull << ' ') | (1ull << '\t');
    return b < 64 && ((kMask >> b) & 1) != 0;
}
inline bool is_line_break(std::uint32_t c) { return c == '\n' || c == '\r'; }

// Tab, line feed, carriage return and space; vertical tab and form feed are not whitespace here.
inline bool is_ascii_whitespace(std::uint32_t b) {
    constexpr std::uint64_t kMask =
        (1ull << '\t') | (1ull << '\n') | (1ull << '\r') | (1ull << ' ');
    return b < 64 && ((kMask >> b) & 1) != 0;
}

inline bool is_ascii_punctuation(std::uint32_t b) {
    return (b - 0x21) < 15 || (b - 0x3A) < 7 || (b - 0x5B) < 6 || (b - 0x7B) < 4;
}

// Bits of a code point of U+0080 or above.
inline std::uint16_t char_bits(char32_t cp) { return unicode::properties(cp); }

inline constexpr std::uint16_t kLetterBit = unicode::kLetter;  // Alphabetic, not a mark
inline constexpr std::uint16_t kNumericBit = unicode::kNumeric;
inline constexpr std::uint16_t kWhitespaceBit = unicode::kWhiteSpace;
inline constexpr std::uint16_t kMarkBit = unicode::kMarkTable;
inline constexpr std::uint16_t kAlphabeticBit = unicode::kAlphabetic;
inline constexpr std::uint16_t kLowercaseBit = unicode::kLowercase;
inline constexpr std::uint16_t kUppercaseBit = unicode::kUppercase;

// Tests on the bits of a non-ASCII character.
inline bool bits_letter(std::uint16_t bits) { return (bits & kLetterBit) != 0; }
inline bool bits_numeric(std::uint16_t bits) { return (bits & kNumericBit) != 0; }
inline bool bits_whitespace(std::uint16_t bits) { return (bits & kWhitespaceBit) != 0; }
inline bool bits_mark(std::uint16_t bits) { return (bits & kMarkBit) != 0; }
inline bool bits_other(std::uint16_t bits) {
    return (bits & (kLetterBit | kNumericBit | kWhitespaceBit)) == 0;
}
// A letter or a mark of the mark table: the characters of the words of the case-aware and
// letter-and-mark scanners.
inline bool bits_word_char(std::uint16_t bits) { return (bits & (kAlphabeticBit | kMarkBit)) != 0; }
// Other, and not a mark: marks belong to words in the scanners that use symbol runs.
inline bool bits_symbol(std::uint16_t bits) {
    return (bits & (kLetterBit | kNumericBit | kWhitespaceBit | kMarkBit)) == 0;
}

// The scanners' class byte: every test they make on a character, each one bit, so that a
// character is decoded and looked up once and then tested with masks. ASCII has classes too
// (letters, digits, tab, LF, CR and space), so one lookup serves any character.
using CharClass = std::uint8_t;
inline constexpr CharClass kClassLetter = 1u << 0;      // Alphabetic, not in the mark table
inline constexpr CharClass kClassNumeric = 1u << 1;     // Nd, Nl or No
inline constexpr CharClass kClassWhitespace = 1u << 2;  // White_Space (in ASCII: \t \n \r space)
inline constexpr CharClass kClassMark = 1u << 3;        // the mark table
inline constexpr CharClass kClassWord = 1u << 4;        // Alphabetic or the mark table
// Small letters, marks, and letters without a capital form.
inline constexpr CharClass kClassWordLower = 1u << 5;
// Capitals, and letters without a small form that are not marks.
inline constexpr CharClass kClassWordUpper = 1u << 6;
inline constexpr CharClass kClassLowercase = 1u << 7;  // the Lowercase property
// Neither a letter, a numeric nor whitespace.
inline constexpr CharClass kClassNotOther = kClassLetter | kClassNumeric | kClassWhitespace;
// Other, and not a mark.
inline constexpr CharClass kClassNotSymbol = kClassNotOther | kClassMark;

// The class of a code point of U+0080 or above from its property bits; the generated table holds
// the same for the Basic Multilingual Plane.
constexpr CharClass class_from_properties(std::uint16_t bits) {
    const bool alpha = (bits & kAlphabeticBit) != 0;
    const bool lower = (bits & kLowercaseBit) != 0;
    const bool upper = (bits & kUppercaseBit) != 0;
    const bool mark = (bits & kMarkBit) != 0;
    CharClass c = 0;
    if ((bits & kLetterBit) != 0) c |= kClassLetter;
    if ((bits & kNumericBit) != 0) c |= kClassNumeric;
    if ((bits & kWhitespaceBit) != 0) c |= kClassWhitespace;
    if (mark) c |= kClassMark;
    if (alpha || mark) c |= kClassWord;
    if (mark || lower || (alpha && !upper)) c |= kClassWordLower;
    if (upper || (alpha && !lower && !mark)) c |= kClassWordUpper;
    if (lower) c |= kClassLowercase;
    return c;
}

inline CharClass char_class(char32_t cp) {
    namespace detail = unicode::detail;
    if (cp < detail::kScanLimit) {
        const unsigned block = detail::kScanBlocks[cp >> detail::kScanBlockShift];
        return detail::kScanClasses[(block << detail::kScanBlockShift) | (cp & 63)];
    }
    return class_from_properties(char_bits(cp));
}

// The predicates on whole code points.

inline bool is_mark(char32_t cp) { return cp >= 0x80 && bits_mark(char_bits(cp)); }

inline bool is_letter(char32_t cp) {
    if (cp < 0x80) return is_ascii_letter(cp);
    return cp >= 0xAA && bits_letter(char_bits(cp));  // nothing from U+0080 to U+00A9 is Alphabetic
}

inline bool is_numeric(char32_t cp) {
    if (cp < 0x80) return is_ascii_digit(cp);
    return cp >= 0xB2 && bits_numeric(char_bits(cp));
}

inline bool is_whitespace(char32_t cp) {
    if (cp < 0x80) return is_ascii_whitespace(cp);
    return bits_whitespace(char_bits(cp));
}

inline bool is_other(char32_t cp) {
    return !is_letter(cp) && !is_numeric(cp) && !is_whitespace(cp);
}

inline bool is_punctuation(char32_t cp) {
    if (cp < 0x80) return is_ascii_punctuation(cp);
    return unicode::is_punctuation(cp);
}

inline bool is_cjk(char32_t cp) {
    return (cp - 0x3400u) <= 0x4DBFu - 0x3400u || (cp - 0x4E00u) <= 0x9FFFu - 0x4E00u ||
           (cp - 0xF900u) <= 0xFAFFu - 0xF900u || (cp - 0x20000u) <= 0x2A6DFu - 0x20000u ||
           (cp - 0x2A700u) <= 0x2CEAFu - 0x2A700u || (cp - 0x2F800u) <= 0x2FA1Fu - 0x2F800u;
}

}  // namespace vorix
