#pragma once

#include <cstddef>
#include <string_view>

namespace vorix {

// The piece of kind Bert at or after `pos`: whitespace is skipped and dropped, every punctuation
// character and CJK ideograph is a piece of its own, anything else starts a word. Stores the
// piece's bounds and returns true, or returns false when only whitespace is left.
bool scan_bert(std::string_view text, std::size_t pos, std::size_t& start, std::size_t& end);

}  // namespace vorix
