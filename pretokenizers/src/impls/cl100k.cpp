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
    return crlf_run(t, other_run(t, p));
}

// What stands at `p`, as far as the prefix rows need to know.
enum class Next { End, Letter, NumericOrSpace, Other };

Next next_at(std::string_view t, std::size_t p, std::uint32_t& len) {
    if (p >= t.size()) return Next::End;
    const Char c = char_at(t, p);
    len = c.len;
    if (c.len == 1) {
        if (is_ascii_letter(c.cp)) return Next::Letter;
        if (is_ascii_digit(c.cp) || is_ascii_whitespace(c.cp)) return Next::NumericOrSpace;
        return Next::Other;
    }
    if (bits_letter(c.bits)) return Next::Letter;
    if (bits_numeric(c.bits) || bits_whitespace(c.bits)) return Next::NumericOrSpace;
    return Next::Other;
}

}  // namespace

std::size_t scan_cl100k(std::string_view t, std::size_t s, bool single_digit) {
    const std::size_t n = t.size();
    const std::uint32_t b = byte_at(t, s);
    std::uint32_t len = 0;
    if (b < 0x80) {
        if (is_ascii_letter(b)) return letter_run(t, s + 1);
        if (is_space_or_tab(b)) {
            if (s + 1 == n) return n;
            const std::uint32_t d = byte_at(t, s + 1);
            if (is_ascii_letter(d)) return letter_run(t, s + 2);  // the common case first
            switch (next_at(t, s + 1, len)) {
                case Next::Letter: return letter_run(t, s + 1 + len);
                case Next::NumericOrSpace: return line_break_whitespace(t, s);
                default: return other_then_breaks(t, s + 1 + len);
            }
        }
        if (is_line_break(b)) return crlf_run(t, s + 1);
        if (is_ascii_digit(b)) return single_digit ? s + 1 : ascii_digits_up_to(t, s, 3);
        if (b == '\'') {
            if (const std::size_t c = contraction_length(t, s, true)) return s + c;
        }
        // The apostrophe without a contraction, punctuation, vertical tab, form feed, controls.
        if (next_at(t, s + 1, len) == Next::Letter) return letter_run(t, s + 1 + len);
        return other_then_breaks(t, s + 1);
    }
    const Char c = char_at(t, s);
    const std::size_t after = s + c.len;
    if (bits_letter(c.bits)) return letter_run(t, after);
    if (bits_numeric(c.bits)) return single_digit ? after : ascii_digits_up_to(t, after, 2);
    if (bits_whitespace(c.bits)) return line_break_whitespace(t, s);
    switch (next_at(t, after, len)) {
        case Next::Letter: return letter_run(t, after + len);
        case Next::NumericOrSpace:
        case Next::End: return after;
        default: return other_then_breaks(t, after);
    }
}

}  // namespace vorix
