#pragma once

#include <cstddef>
#include <string_view>

namespace vorix {

// End of the piece that starts at `start` (before the end of `text`) for the kinds Cl100k and,
// with `single_digit`, Cl100kSingleDigit: words with one optional leading non-letter, groups of
// up to three digits (or single digits), other runs that keep the line breaks after them,
// line-break runs, whitespace that ends after its last line break, and contractions in any case.
std::size_t scan_cl100k(std::string_view text, std::size_t start, bool single_digit);

}  // namespace vorix
