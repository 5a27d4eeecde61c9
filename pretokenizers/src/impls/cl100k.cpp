/*
 * Finds where one Cl100k piece ends from the character at the start and, when that one can be a
 * prefix, the character after it. ASCII bytes take cheap byte tests first, other characters are
 * classified by class_at, and run helpers extend the piece.
 */
#include "impls/cl100k.h"

#include "impls/runs.h"

namespace vorix {

namespace {

using namespace scan;

// Whitespace that holds a line break ends just after its last one.
std::size_t line_break_whitespace(std::string_view t, std::size_t s) {
    const WhitespaceRun r = whitespace_run(t, s);
    if (r.after_break != kNoBreak) return r.after_break;
    return whitespace_rule_end(r, t.size(), false);
}

std::size_t other_then_breaks(std::string_view t, std::size_t p) {
    // Other characters and the line breaks right after them form one piece.
    return crlf_run(t, other_run(t, p));
}

}  // namespace

std::size_t scan_cl100k(std::string_view t, std::size_t s, bool single_digit) {
    const std::size_t n = t.size();
    const std::uint32_t b = byte_at(t, s);
    if (b < 0x80) {
        // Most pieces are a word after a space.
        if (is_space_or_tab(b)) {
            // A space or tab that ends the text is a piece by itself.
            if (s + 1 == n) return n;
            const std::uint32_t d = byte_at(t, s + 1);
            if (is_ascii_letter(d)) return letter_run(t, s + 2);  // the common case first
            const ClassAt dc = class_at(t, s + 1);
            if ((dc.cls & kClassLetter) != 0) return letter_run(t, s + 1 + dc.len);
            // Before a digit or whitespace the space is not a prefix; it is handled as whitespace
            // starting at s.
            if (numeric_or_space(dc)) return line_break_whitespace(t, s);
            return other_then_breaks(t, s + 1 + dc.len);
        }
        if (is_ascii_letter(b)) return letter_run(t, s + 1);
        if (is_line_break(b)) return crlf_run(t, s + 1);
        // Digits group by three from s: "12345" gives "123" then "45".
        if (is_ascii_digit(b)) return single_digit ? s + 1 : ascii_digits_up_to(t, s, 3);
        if (b == '\'') {
            if (const std::size_t c = contraction_length(t, s, true)) return s + c;
        }
        // The apostrophe without a contraction, punctuation, vertical tab, form feed, controls.
        if (s + 1 < n) {
            const ClassAt dc = class_at(t, s + 1);
            // One non-letter prefix joins the word after it: "(abc" is one piece.
            if ((dc.cls & kClassLetter) != 0) return letter_run(t, s + 1 + dc.len);
        }
        return other_then_breaks(t, s + 1);
    }
    const ClassAt c = class_at(t, s);
    const std::size_t after = s + c.len;
    if ((c.cls & kClassLetter) != 0) return letter_run(t, after);
    if ((c.cls & kClassNumeric) != 0)
        return single_digit ? after : ascii_digits_up_to(t, after, 2);
    if ((c.cls & kClassWhitespace) != 0) return line_break_whitespace(t, s);
    if (after == n) return after;
    const ClassAt dc = class_at(t, after);
    if ((dc.cls & kClassLetter) != 0) return letter_run(t, after + dc.len);
    // Before a digit or whitespace this character stands alone.
    if (numeric_or_space(dc)) return after;
    return other_then_breaks(t, after);
}

}  // namespace vorix
