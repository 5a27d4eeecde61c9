/*
 * Finds where one LetterMark piece ends by testing the start character and, when that one can be a
 * prefix, the character after it. ASCII bytes take byte tests first, others go through class_at,
 * and run helpers extend the piece.
 */
#include "impls/letter_mark.h"

#include "impls/runs.h"

namespace vorix {

namespace {

using namespace scan;

// Digits, CJK ideographs and kana begin a piece of their own, without a leading space.
bool keeps_whitespace_whole(std::string_view t, std::size_t p) {
    const std::uint32_t b = byte_at(t, p);
    if (b < 0x80) return is_ascii_digit(b);
    const char32_t cp = decode_utf8(t, p).cp;
    // Each range test is one unsigned comparison: a code point below the lower bound wraps to a
    // huge difference and fails.
    return (cp - 0x4E00u) <= 0x9FA5u - 0x4E00u || (cp - 0x3040u) <= 0x30FFu - 0x3040u;
}

std::size_t line_break_whitespace(std::string_view t, std::size_t s, bool single_digit) {
    const WhitespaceRun r = whitespace_run(t, s);
    if (r.after_break != kNoBreak) return r.after_break;
    // Keeping the run whole applies only without single_digit and only when some character follows
    // the run.
    const bool keep_whole = !single_digit && r.end < t.size() && keeps_whitespace_whole(t, r.end);
    return whitespace_rule_end(r, t.size(), keep_whole);
}

}  // namespace

std::size_t scan_letter_mark(std::string_view t, std::size_t s, bool single_digit) {
    const std::size_t n = t.size();
    const std::uint32_t b = byte_at(t, s);
    if (b < 0x80) {
        // Most pieces are a word after a space.
        if (is_space_or_tab(b)) {
            if (s + 1 == n) return n;
            const ClassAt d = class_at(t, s + 1);
            if (word_char(d)) return word_char_run(t, s + 1 + d.len);
            if (numeric_or_space(d)) return line_break_whitespace(t, s, single_digit);
            // The space leads a symbol run, and line breaks just after that run join the piece.
            return crlf_run(t, symbol_run(t, s + 1));
        }
        if (is_ascii_letter(b)) return word_char_run(t, s + 1);
        if (is_ascii_digit(b)) return single_digit ? s + 1 : ascii_digits_up_to(t, s, 3);
        if (is_line_break(b)) return crlf_run(t, s + 1);
        if (b == '\'') {
            if (const std::size_t c = contraction_length(t, s, true)) return s + c;
        }
        // A lone final non-letter byte is a piece by itself.
        if (s + 1 == n) return n;
        const ClassAt d = class_at(t, s + 1);
        if (word_char(d)) return word_char_run(t, s + 1 + d.len);
        return crlf_run(t, symbol_run(t, s + 1));
    }
    const ClassAt c = class_at(t, s);
    const std::size_t after = s + c.len;
    // For non-ASCII characters whitespace is tested before the word class.
    if ((c.cls & kClassWhitespace) != 0) return line_break_whitespace(t, s, single_digit);
    if ((c.cls & kClassWord) != 0) return word_char_run(t, after);
    if ((c.cls & kClassNumeric) != 0) return single_digit ? after : ascii_digits_up_to(t, after, 2);
    if (after == n) return n;
    const ClassAt d = class_at(t, after);
    if (word_char(d)) return word_char_run(t, after + d.len);
    if (symbol(d)) return crlf_run(t, symbol_run(t, after));
    // When the next character is neither a word character nor a symbol, this one stands alone.
    return after;
}

}  // namespace vorix
