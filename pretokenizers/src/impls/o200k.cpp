#include "impls/o200k.h"

#include "impls/runs.h"

namespace vorix {

namespace {

using namespace scan;

// Capitals, and letters without a small form (caseless letters pass both tests).
bool bits_word_upper(std::uint16_t bits) {
    return (bits & kUppercaseBit) != 0 ||
           (bits & (kAlphabeticBit | kLowercaseBit | kMarkBit)) == kAlphabeticBit;
}

// Small letters, marks, and letters without a capital form.
bool bits_word_lower(std::uint16_t bits) {
    return (bits & (kMarkBit | kLowercaseBit)) != 0 ||
           (bits & (kAlphabeticBit | kUppercaseBit)) == kAlphabeticBit;
}

std::size_t lower_loop(std::string_view t, std::size_t p) {
    p = ascii_range_end(t, p, 'a', 'z', 0);
    if (p == t.size() || byte_at(t, p) < 0x80) return p;
    return run(
        t, p, [](std::uint32_t b) { return is_ascii_lower(b); },
        [](std::uint16_t bits) { return bits_word_lower(bits); });
}

// Capitals, then the small letters after them.
std::size_t upper_then_lower(std::string_view t, std::size_t p) {
    p = ascii_range_end(t, p, 'A', 'Z', 0);
    if (p < t.size() && byte_at(t, p) < 0x80) return lower_loop(t, p);
    const std::size_t end = run(
        t, p, [](std::uint32_t b) { return is_ascii_upper(b); },
        [](std::uint16_t bits) { return bits_word_upper(bits); });
    return lower_loop(t, end);
}

bool is_small(const Char& c) {
    return c.len == 1 ? is_ascii_lower(c.cp) : (c.bits & kLowercaseBit) != 0;
}

// A word whose first character `f` (at `p`) starts the piece.
std::size_t word_without_prefix(std::string_view t, std::size_t p, const Char& f) {
    return is_small(f) ? lower_loop(t, p + f.len) : upper_then_lower(t, p + f.len);
}

// A word after a space, a tab or an ASCII prefix character: a leading mark counts as small.
std::size_t word_after_ascii_prefix(std::string_view t, std::size_t p, const Char& f) {
    const bool small = is_small(f) || (f.len > 1 && bits_mark(f.bits));
    return small ? lower_loop(t, p + f.len) : upper_then_lower(t, p + f.len);
}

// A word after a non-ASCII prefix character: only an ASCII capital starts the capitals.
std::size_t word_after_wide_prefix(std::string_view t, std::size_t p, const Char& f) {
    if (f.len == 1 && is_ascii_upper(f.cp)) return upper_then_lower(t, p + 1);
    return lower_loop(t, p);
}

// A contraction that follows a word belongs to it.
std::size_t with_contraction(std::string_view t, std::size_t p) {
    if (p < t.size() && byte_at(t, p) == '\'') return p + contraction_length(t, p, true);
    return p;
}

// Line breaks and slashes after a symbol run.
std::size_t line_suffix(std::string_view t, std::size_t p) {
    const std::size_t n = t.size();
    while (p < n) {
        const std::uint32_t b = byte_at(t, p);
        if (b != '\r' && b != '\n' && b != '/') break;
        ++p;
    }
    return p;
}

std::size_t line_break_whitespace(std::string_view t, std::size_t s) {
    const WhitespaceRun r = whitespace_run(t, s);
    if (r.after_break != kNoBreak) return r.after_break;
    return whitespace_rule_end(r, t.size(), false);
}

bool word_char(const Char& c) {
    return c.len == 1 ? is_ascii_letter(c.cp) : bits_word_char(c.bits);
}

bool numeric_or_space(const Char& c) {
    if (c.len == 1) return is_ascii_digit(c.cp) || is_ascii_whitespace(c.cp);
    return bits_numeric(c.bits) || bits_whitespace(c.bits);
}

bool symbol(const Char& c) { return c.len == 1 ? is_ascii_other(c.cp) : bits_symbol(c.bits); }

}  // namespace

std::size_t scan_o200k(std::string_view t, std::size_t s) {
    const std::size_t n = t.size();
    const std::uint32_t b = byte_at(t, s);
    if (b < 0x80) {
        if (is_ascii_letter(b)) return with_contraction(t, word_without_prefix(t, s, {b, 1, 0}));
        if (is_ascii_digit(b)) return ascii_digits_up_to(t, s, 3);
        if (is_line_break(b)) return crlf_run(t, s + 1);
        if (s + 1 == n) return n;
        const Char d = char_at(t, s + 1);
        if (is_space_or_tab(b)) {
            if (word_char(d)) return with_contraction(t, word_after_ascii_prefix(t, s + 1, d));
            if (numeric_or_space(d)) return line_break_whitespace(t, s);
            return line_suffix(t, symbol_run(t, s + 1));
        }
        if (b == '\'') {
            if (d.len == 1 && is_ascii_letter(d.cp))
                return with_contraction(t, word_after_ascii_prefix(t, s + 1, d));
            if (d.len > 1 && bits_letter(d.bits))
                return with_contraction(t, letter_run(t, s + 1 + d.len));
            if (d.len > 1 && bits_mark(d.bits)) return s + 1;
            return line_suffix(t, symbol_run(t, s + 1));
        }
        if (word_char(d)) return with_contraction(t, word_after_ascii_prefix(t, s + 1, d));
        return line_suffix(t, symbol_run(t, s + 1));
    }
    const Char c = char_at(t, s);
    const std::size_t after = s + c.len;
    if (bits_whitespace(c.bits)) return line_break_whitespace(t, s);
    if (bits_word_char(c.bits)) return with_contraction(t, word_without_prefix(t, s, c));
    if (bits_numeric(c.bits)) return ascii_digits_up_to(t, after, 2);
    if (after == n) return n;
    const Char d = char_at(t, after);
    if (word_char(d)) return with_contraction(t, word_after_wide_prefix(t, after, d));
    if (symbol(d)) return line_suffix(t, symbol_run(t, after));
    return after;
}

}  // namespace vorix
