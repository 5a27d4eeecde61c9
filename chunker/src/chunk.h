#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "delim.h"

namespace vorix {

// Cuts a long byte string into consecutive chunks of about `target` bytes, each ending at a
// delimiter found by searching backwards from the target. Borrows the text; no heap memory.
struct Chunker {
    std::string_view text;
    std::string_view delimiters;
    std::optional<std::string_view> pattern;  // cut at this pattern instead of delimiter bytes
    std::size_t target = 1;
    std::size_t position = 0;
    DelimiterTable table{};
    bool has_table = false;
    bool table_built = false;
    bool prefix = true;        // the delimiter begins the next chunk
    bool consecutive = false;  // a run of delimiters counts as one, cut at its start
    bool forward_fallback = false;
    bool whole_chars = false;  // hard cuts move to a UTF-8 character boundary
};

// A target of 0 is taken as 1, so that every chunk is non-empty and the walk always advances.
Chunker make_delimiter_chunker(std::string_view text, std::string_view delimiters,
                               std::size_t target, bool prefix, bool consecutive = false,
                               bool forward_fallback = false);

Chunker make_pattern_chunker(std::string_view text, std::string_view pattern, std::size_t target,
                             bool prefix, bool consecutive, bool forward_fallback);

// The next chunk, or nothing when the text is used up. Chunks cover the text exactly, in order.
std::optional<std::string_view> next_chunk(Chunker& chunker);

}  // namespace vorix
