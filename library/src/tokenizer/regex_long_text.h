#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tokenizer/tokenizer.h"

namespace vorix {

// A long stretch under split patterns (pre-tokenizer kind Regex), with the ids the calling thread
// alone gives. A pattern may match across spaces and a normalizer may look at the text's start,
// so the stretch is never cut before it is pre-tokenized: it is normalized whole, then each
// thread scans and encodes the pieces of the whole normalized text from a starting point of its
// own. A scan that starts inside a piece soon falls in step with the true pieces (the next piece
// depends only on where it starts), so the parts are joined where the previous part's pieces
// meet one of the next part's; where they do not, the join scans on, on the calling thread, until
// they do. Returns false, having done nothing, when the stretch is not worth sharing among
// `threads` threads or the tokenizer keeps no patterns.
bool encode_regex_long_text_into(const Tokenizer& tokenizer, std::string_view stretch,
                                 std::uint64_t threads, std::vector<TokenId>& out);

// The positions at which the parts' scans start (the first is 0): about `parts` of them, each
// at a character boundary, moved forward to a space or a "▁" nearby when there is one.
std::vector<std::size_t> regex_scan_starts(std::string_view normalized, std::size_t parts);

}  // namespace vorix
