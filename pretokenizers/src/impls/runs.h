#pragma once

// The runs and whitespace rules that the scanners share. Each run starts at a position, moves
// forward over the characters that pass its test and returns the position of the first one that
// fails (or the end of the text). All of them are inline: they are the scanners' inner loops.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/char_class.h"
#include "common/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorix::scan {

inline std::uint32_t byte_at(std::string_view t, std::size_t p) {
    return static_cast<unsigned char>(t[p]);
}

// A character at a position. For ASCII `bits` is 0: ASCII is classified by its byte.
struct Char {
    char32_t cp;
    std::uint32_t len;
    std::uint16_t bits;
};

inline Char char_at(std::string_view t, std::size_t p) {
    const std::uint32_t b = byte_at(t, p);
    if (b < 0x80) return {b, 1, 0};
    const DecodedChar d = decode_utf8(t, p);
    return {d.cp, d.len, char_bits(d.cp)};
}

// A character at a position, as the scanners see it: its length and class. One decode and one
// table lookup of two steps; the block comes from the sequence's leading bytes and the entry from
// its last byte, so a sequence of two or three bytes is never assembled into a code point.
struct ClassAt {
    std::uint32_t len;
    CharClass cls;
};

[[gnu::always_inline]] inline ClassAt class_at(std::string_view t, std::size_t p) {
    using unicode::detail::kScanBlocks;
    using unicode::detail::kScanClasses;
    const auto* s = reinterpret_cast<const unsigned char*>(t.data()) + p;
    const std::uint32_t b = s[0];
    if (b < 0x80) return {1, kScanClasses[b]};
    const std::size_t left = t.size() - p;
    // A sequence cut short by the end of the text is U+FFFD, class 0, as decode_utf8 reads it.
    if (b < 0xE0) {
        if (left < 2) return {static_cast<std::uint32_t>(left), 0};
        return {2, kScanClasses[(std::uint32_t{kScanBlocks[b & 0x1F]} << 6) | (s[1] & 0x3Fu)]};
    }
    if (b < 0xF0) {
        if (left < 3) return {static_cast<std::uint32_t>(left), 0};
        const std::uint32_t block = kScanBlocks[((b & 0x0Fu) << 6) | (s[1] & 0x3Fu)];
        return {3, kScanClasses[(block << 6) | (s[2] & 0x3Fu)]};
    }
    const DecodedChar d = decode_utf8(t, p);
    return {d.len, char_class(d.cp)};
}

// The tests on one character that the scanners share.
inline bool word_char(const ClassAt& c) { return (c.cls & kClassWord) != 0; }
inline bool numeric_or_space(const ClassAt& c) {
    return (c.cls & (kClassNumeric | kClassWhitespace)) != 0;
}
inline bool symbol(const ClassAt& c) { return (c.cls & kClassNotSymbol) == 0; }

// Moves over the characters whose class has a bit of `any`.
[[gnu::always_inline]] inline std::size_t run_any(std::string_view t, std::size_t p,
                                                 CharClass any) {
    const std::size_t n = t.size();
    while (p < n) {
        const ClassAt c = class_at(t, p);
        if ((c.cls & any) == 0) break;
        p += c.len;
    }
    return p;
}

// Moves over the characters whose class has no bit of `none`.
[[gnu::always_inline]] inline std::size_t run_none(std::string_view t, std::size_t p,
                                                  CharClass none) {
    const std::size_t n = t.size();
    while (p < n) {
        const ClassAt c = class_at(t, p);
        if ((c.cls & none) != 0) break;
        p += c.len;
    }
    return p;
}

// Letters: ASCII letters, and Alphabetic code points outside the mark table.
[[gnu::noinline]] inline std::size_t letter_run_wide(std::string_view t, std::size_t p) {
    return run_any(t, p, kClassLetter);
}

// Past the bytes from `p` that lie in lo..hi, after OR-ing `fold` into them (0x20 makes A-Z count
// as a-z). Words end at unpredictable lengths, so where 16 bytes are left their end is found from
// a byte mask instead of a branch per byte. lo..hi must lie within 0x01..0x7E.
inline std::size_t ascii_range_end(std::string_view t, std::size_t p, char lo, char hi,
                                   std::uint8_t fold) {
    const std::size_t n = t.size();
#if defined(__SSE2__)
    const __m128i fold_bits = _mm_set1_epi8(static_cast<char>(fold));
    const __m128i below = _mm_set1_epi8(static_cast<char>(lo - 1));
    const __m128i above = _mm_set1_epi8(static_cast<char>(hi + 1));
    while (n - p >= 16) {
        // Bytes of 0x80 and above are negative as signed bytes and so fail the range test.
        const __m128i v = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + p)), fold_bits);
        const __m128i in_range = _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above));
        const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(in_range)) & 0xFFFF;
        if (others != 0) return p + static_cast<unsigned>(__builtin_ctz(others));
        p += 16;
    }
#endif
    const auto ulo = static_cast<std::uint32_t>(lo);
    const auto span = static_cast<std::uint32_t>(hi - lo);
    while (p < n && ((byte_at(t, p) | fold) - ulo) <= span) ++p;
    return p;
}

// A run whose ASCII characters are the bytes in Lo..Hi (after OR-ing Fold, as ascii_range_end
// takes them) and whose other characters pass the loop Wide. Words of non-Latin scripts start
// the wide loop at once; Latin ones skip their ASCII letters first, and only a character beyond
// ASCII sends them on to it.
template <char Lo, char Hi, std::uint8_t Fold, std::size_t (*Wide)(std::string_view, std::size_t)>
inline std::size_t ascii_then_wide(std::string_view t, std::size_t p) {
    if (p == t.size()) return p;
    if (byte_at(t, p) < 0x80) {
        p = ascii_range_end(t, p, Lo, Hi, Fold);
        if (p == t.size() || byte_at(t, p) < 0x80) return p;
    }
    return Wide(t, p);
}

inline std::size_t letter_run(std::string_view t, std::size_t p) {
    return ascii_then_wide<'a', 'z', 0x20, letter_run_wide>(t, p);
}

inline std::size_t ascii_digit_run(std::string_view t, std::size_t p) {
    const std::size_t n = t.size();
    while (p < n && is_ascii_digit(byte_at(t, p))) ++p;
    return p;
}

// At most `limit` ASCII digits.
inline std::size_t ascii_digits_up_to(std::string_view t, std::size_t p, std::size_t limit) {
    const std::size_t stop = t.size() - p < limit ? t.size() : p + limit;
    while (p < stop && is_ascii_digit(byte_at(t, p))) ++p;
    return p;
}

// Characters that are neither letters, numerics nor whitespace.
inline std::size_t other_run(std::string_view t, std::size_t p) {
    return run_none(t, p, kClassNotOther);
}

// The other run without the marks of the mark table.
inline std::size_t symbol_run(std::string_view t, std::size_t p) {
    return run_none(t, p, kClassNotSymbol);
}

// Letters and marks of any case.
[[gnu::noinline]] inline std::size_t word_char_run_wide(std::string_view t, std::size_t p) {
    return run_any(t, p, kClassWord);
}

inline std::size_t word_char_run(std::string_view t, std::size_t p) {
    return ascii_then_wide<'a', 'z', 0x20, word_char_run_wide>(t, p);
}

// Carriage returns and line feeds.
inline std::size_t crlf_run(std::string_view t, std::size_t p) {
    const std::size_t n = t.size();
    while (p < n && is_line_break(byte_at(t, p))) ++p;
    return p;
}

inline constexpr std::size_t kNoBreak = static_cast<std::size_t>(-1);

// A run of whitespace characters, with what the whitespace rules need to know of it.
struct WhitespaceRun {
    std::size_t end;          // first position after the run
    std::size_t last_start;   // where the run's last character starts
    std::size_t after_break;  // just after its last CR or LF; kNoBreak when it has none
    bool several;             // two or more characters
};

inline WhitespaceRun whitespace_run(std::string_view t, std::size_t p) {
    const std::size_t n = t.size();
    WhitespaceRun r{p, p, kNoBreak, false};
    const std::size_t first = p;
    while (p < n) {
        const ClassAt c = class_at(t, p);
        if ((c.cls & kClassWhitespace) == 0) break;
        if (is_line_break(byte_at(t, p))) r.after_break = p + 1;
        r.last_start = p;
        p += c.len;
    }
    r.end = p;
    r.several = r.last_start != first;
    return r;
}

// The whitespace rule: the run ends the piece at the end of the text or when `keep_whole` (the
// kind's own exception, looked at only before more text); otherwise a run of several characters
// gives its last one back to lead the next piece.
inline std::size_t whitespace_rule_end(const WhitespaceRun& r, std::size_t n, bool keep_whole) {
    if (r.end == n || keep_whole) return r.end;
    return r.several ? r.last_start : r.end;
}

// Contractions ('s 't 'm 'd 'll 're 've) at an apostrophe at `p`: returns their length (2 or 3),
// or 0. A one-letter contraction followed by an ASCII letter is none; a two-letter one is taken
// whatever follows. `fold_case` compares A to Z as a to z.
inline std::size_t contraction_length(std::string_view t, std::size_t p, bool fold_case) {
    const std::size_t n = t.size();
    if (n - p < 2) return 0;
    const std::uint32_t fold = fold_case ? 0x20 : 0;
    // OR 0x20 only maps A-Z onto a-z among the bytes that can equal a lowercase letter after it.
    const std::uint32_t a = byte_at(t, p + 1) | fold;
    const bool has_b = p + 2 < n;
    const std::uint32_t b = has_b ? byte_at(t, p + 2) : 0;
    if (a == 's' || a == 't' || a == 'm' || a == 'd') return !has_b || !is_ascii_letter(b) ? 2 : 0;
    if (!has_b) return 0;
    const std::uint32_t fb = b | fold;
    if ((a == 'l' && fb == 'l') || ((a == 'r' || a == 'v') && fb == 'e')) return 3;
    return 0;
}

}  // namespace vorix::scan
