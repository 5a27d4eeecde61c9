#pragma once

#include <cstddef>
#include <string_view>

namespace vorix {

// End of the piece that starts at `start` (before the end of `text`) for the kind O200k:
// case-aware words (split before a capital that follows a small letter) with one optional leading
// non-letter and a following contraction, groups of up to three digits, symbol runs that keep the
// line breaks and slashes after them, line-break runs, and whitespace that ends after its last
// line break.
std::size_t scan_o200k(std::string_view text, std::size_t start);

}  // namespace vorix
