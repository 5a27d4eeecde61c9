#include "impls/o200k.h"

#include "impls/runs.h"

namespace vorix {

namespace {

using namespace scan;

// Small letters, marks, and letters without a capital form.
[[gnu::noinline]] std::size_t lower_run_wide(std::string_view t, std::size_t p) {
    return run_any(t, p, kClassWordLower);
}

std::size_t lower_loop(std::string_view t, std::size_t p) {
    return ascii_then_wide<'a', 'z', 0, lower_run_wide>(t, p);
}

// Capitals and letters without a small form.
[[gnu::always_inline]] inline std::size_t upper_run_wide(std::string_view t, std::size_t p) {
    return run_any(t, p, kClassWordUpper);
}

// Capitals (and letters without a small form), then the small letters after them.
std::size_t upper_then_lower(std::string_view t, std::size_t p) {
    return lower_loop(t, ascii_then_wide<'A', 'Z', 0, upper_run_wide>(t, p));
}

// A word whose first character `f` (at `p`) starts the piece.
std::size_t word_without_prefix(std::string_view t, std::size_t p, const ClassAt& f) {
    if ((f.cls & kClassLowercase) != 0) return lower_loop(t, p + f.len);
    return upper_then_lower(t, p + f.len);
}

// A word after a space, a tab or an ASCII prefix character: a leading mark counts as small.
std::size_t word_after_ascii_prefix(std::string_view t, std::size_t p, const ClassAt& f) {
    if ((f.cls & (kClassLowercase | kClassMark)) != 0) return lower_loop(t, p + f.len);
    return upper_then_lower(t, p + f.len);
}

// A word after a non-ASCII prefix character: only an ASCII capital starts the capitals.
std::size_t word_after_wide_prefix(std::string_view t, std::size_t p, const ClassAt& f) {
    if (f.len == 1 && (f.cls & kClassWordUpper) != 0) return upper_then_lower(t, p + 1);
    return lower_loop(t, p);
}

// A contraction that follows a word belongs to it.
[[gnu::always_inline]] inline std::size_t with_contraction(std::string_view t, std::size_t p) {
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

}  // namespace

std::size_t scan_o200k(std::string_view t, std::size_t s) {
    const std::size_t n = t.size();
    const std::uint32_t b = byte_at(t, s);
    if (b < 0x80) {
        // Most pieces are a word after a space.
        if (is_space_or_tab(b)) {
            if (s + 1 == n) return n;
            const ClassAt d = class_at(t, s + 1);
            if (word_char(d)) return with_contraction(t, word_after_ascii_prefix(t, s + 1, d));
            if (numeric_or_space(d)) return line_break_whitespace(t, s);
            return line_suffix(t, symbol_run(t, s + 1));
        }
        if (is_ascii_letter(b)) {
            const std::size_t p =
                is_ascii_lower(b) ? lower_loop(t, s + 1) : upper_then_lower(t, s + 1);
            return with_contraction(t, p);
        }
        if (is_ascii_digit(b)) return ascii_digits_up_to(t, s, 3);
        if (is_line_break(b)) return crlf_run(t, s + 1);
        if (s + 1 == n) return n;
        const ClassAt d = class_at(t, s + 1);
        if (b == '\'') {
            if ((d.cls & kClassLetter) != 0) {
                if (d.len == 1) return with_contraction(t, word_after_ascii_prefix(t, s + 1, d));
                return with_contraction(t, letter_run(t, s + 1 + d.len));
            }
            if ((d.cls & kClassMark) != 0) return s + 1;
            return line_suffix(t, symbol_run(t, s + 1));
        }
        if (word_char(d)) return with_contraction(t, word_after_ascii_prefix(t, s + 1, d));
        return line_suffix(t, symbol_run(t, s + 1));
    }
    const ClassAt c = class_at(t, s);
    const std::size_t after = s + c.len;
    if ((c.cls & kClassWhitespace) != 0) return line_break_whitespace(t, s);
    if ((c.cls & kClassWord) != 0) return with_contraction(t, word_without_prefix(t, s, c));
    if ((c.cls & kClassNumeric) != 0) return ascii_digits_up_to(t, after, 2);
    if (after == n) return n;
    const ClassAt d = class_at(t, after);
    if (word_char(d)) return with_contraction(t, word_after_wide_prefix(t, after, d));
    if (symbol(d)) return line_suffix(t, symbol_run(t, after));
    return after;
}

}  // namespace vorix
