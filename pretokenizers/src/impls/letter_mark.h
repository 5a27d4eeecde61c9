#pragma once

#include <cstddef>
#include <string_view>

namespace vorix {

// End of the piece that starts at `start` (before the end of `text`) for the kinds LetterMark
// and, with `single_digit`, LetterMarkSingleDigit: contractions first, words of letters and marks
// with one optional leading non-letter, groups of up to three digits (or single digits), symbol
// runs that keep the line breaks after them, line-break runs, and whitespace that ends after its
// last line break. LetterMark keeps a whitespace run whole before a digit, a CJK ideograph or a
// kana.
std::size_t scan_letter_mark(std::string_view text, std::size_t start, bool single_digit);

}  // namespace vorix
