#include "impls/gpt2.h"

#include "impls/runs.h"

namespace vorix {

namespace {

using namespace scan;

// With single digits a whitespace run before a digit is taken whole: no space is given back to
// a digit, which would stand alone anyway.
std::size_t gpt2_whitespace(std::string_view t, std::size_t s, bool single_digit) {
    const WhitespaceRun r = whitespace_run(t, s);
    const bool keep_whole = single_digit && r.end < t.size() && is_ascii_digit(byte_at(t, r.end));
    return whitespace_rule_end(r, t.size(), keep_whole);
}

// A space or tab at `s` before more text.
std::size_t after_space(std::string_view t, std::size_t s, bool single_digit) {
    const std::uint32_t d = byte_at(t, s + 1);
    if (d < 0x80) {
        if (is_ascii_letter(d)) return letter_run(t, s + 2);
        if (is_ascii_digit(d)) return single_digit ? s + 1 : ascii_digit_run(t, s + 2);
        if (is_ascii_whitespace(d)) return gpt2_whitespace(t, s, single_digit);
        return other_run(t, s + 2);
    }
    const ClassAt dc = class_at(t, s + 1);
    if ((dc.cls & kClassLetter) != 0) return letter_run(t, s + 1 + dc.len);
    if (numeric_or_space(dc)) return gpt2_whitespace(t, s, single_digit);
    return other_run(t, s + 1 + dc.len);
}

// A letter (ASCII or not) at `p` starts a word there; anything else starts an other run.
std::size_t letter_or_other_run(std::string_view t, std::size_t p) {
    if (p < t.size()) {
        const ClassAt c = class_at(t, p);
        if ((c.cls & kClassLetter) != 0) return letter_run(t, p + c.len);
    }
    return other_run(t, p);
}

}  // namespace

std::size_t scan_gpt2(std::string_view t, std::size_t s, bool single_digit) {
    const std::size_t n = t.size();
    const std::uint32_t b = byte_at(t, s);
    if (b < 0x80) {
        // Most pieces are a word after a space.
        if (is_space_or_tab(b)) return s + 1 == n ? n : after_space(t, s, single_digit);
        if (is_ascii_letter(b)) return letter_run(t, s + 1);
        if (is_line_break(b)) return gpt2_whitespace(t, s, single_digit);
        if (b == '\'') {
            if (const std::size_t c = contraction_length(t, s, false)) return s + c;
            return letter_or_other_run(t, s + 1);
        }
        if (is_ascii_digit(b)) return single_digit ? s + 1 : ascii_digit_run(t, s + 1);
        return other_run(t, s + 1);
    }
    const ClassAt c = class_at(t, s);
    const std::size_t after = s + c.len;
    if ((c.cls & kClassLetter) != 0) return letter_run(t, after);
    if ((c.cls & kClassNumeric) != 0) return single_digit ? after : ascii_digit_run(t, after);
    if ((c.cls & kClassWhitespace) != 0) return gpt2_whitespace(t, s, single_digit);
    return letter_or_other_run(t, after);
}

}  // namespace vorix
