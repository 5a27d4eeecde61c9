#pragma once

#include <cstddef>
#include <string_view>

namespace vorix {

// End of the piece that starts at `start` (before the end of `text`) for the kinds Gpt2 and,
// with `single_digit`, Gpt2SingleDigit: words with an optional leading space or tab, digit runs,
// runs of other characters, whitespace, and lower-case contractions.
std::size_t scan_gpt2(std::string_view text, std::size_t start, bool single_digit);

}  // namespace vorix
