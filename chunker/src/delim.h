#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vorix {

// One flag per byte value; used when there are four or more delimiter bytes.
using DelimiterTable = std::array<bool, 256>;

// Finds where a chunk starting at `p` may end, searching the window [p, w) backwards; see
// next_chunk. Returns a delimiter position after p, the text's length (the rest is one chunk),
// or nothing (cut hard at w).
std::optional<std::size_t> find_delimiter_boundary(std::string_view text,
                                                   std::string_view delimiters,
                                                   const DelimiterTable* table, std::size_t p,
                                                   std::size_t w, bool consecutive,
                                                   bool forward_fallback);

// The same for a multi-byte pattern: positions are the first bytes of occurrences.
std::optional<std::size_t> find_pattern_boundary(std::string_view text, std::string_view pattern,
                                                 std::size_t p, std::size_t w, bool consecutive,
                                                 bool forward_fallback);

}  // namespace vorix
