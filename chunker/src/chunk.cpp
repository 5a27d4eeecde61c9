/*
 * Splits a text into successive chunks of about target bytes, ending each at a delimiter byte or
 * pattern found through the boundary search, and otherwise at a hard cut. The make functions only
 * fill a Chunker; next_chunk is then called repeatedly, advancing position and returning views
 * into the text until nullopt, and on its first call it builds a byte table for larger delimiter
 * sets.
 */
#include "chunk.h"

#include <algorithm>

namespace vorix {

Chunker make_delimiter_chunker(std::string_view text, std::string_view delimiters,
                               std::size_t target, bool prefix, bool consecutive,
                               bool forward_fallback) {
    Chunker c;
    c.text = text;
    c.delimiters = delimiters;
    // A target of 0 is raised to 1 so that the search window always reaches past the current
    // position.
    c.target = std::max<std::size_t>(target, 1);
    c.prefix = prefix;
    c.consecutive = consecutive;
    c.forward_fallback = forward_fallback;
    return c;
}

Chunker make_pattern_chunker(std::string_view text, std::string_view pattern, std::size_t target,
                             bool prefix, bool consecutive, bool forward_fallback) {
    // The delimiter set stays empty; next_chunk searches the pattern whenever pattern is set.
    Chunker c = make_delimiter_chunker(text, {}, target, prefix, consecutive, forward_fallback);
    c.pattern = pattern;
    return c;
}

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Moves a hard cut inside a multi-byte character back to the character's first byte, or past
// the character when that would leave the chunk empty.
std::size_t char_boundary(std::string_view text, std::size_t p, std::size_t cut) {
    // For example, a cut at the middle byte of a three-byte character starting at p+5 moves back
    // to p+5; if the character starts at p itself, the cut moves forward past its last byte
    // instead.
    std::size_t back = cut;
    while (back > p && back < text.size() && is_continuation(text[back])) --back;
    if (back > p) return back;
    std::size_t forward = cut;
    while (forward < text.size() && is_continuation(text[forward])) ++forward;
    return forward;
}

}  // namespace

std::optional<std::string_view> next_chunk(Chunker& c) {
    if (!c.table_built) {
        c.table_built = true;
        // The table is built only for four or more delimiters; shorter sets reach the search with
        // a null table.
        if (!c.pattern && c.delimiters.size() >= 4) {
            c.table.fill(false);
            for (char d : c.delimiters) c.table[static_cast<unsigned char>(d)] = true;
            c.has_table = true;
        }
    }
    const std::size_t n = c.text.size();
    const std::size_t p = c.position;
    if (p >= n) return std::nullopt;
    const std::size_t target = std::max<std::size_t>(c.target, 1);
    std::size_t end;
    // The remainder fits in one target, so it is returned whole without any search.
    if (n - p <= target) {
        end = n;
    } else {
        const std::size_t w = p + target;
        std::optional<std::size_t> s =
            c.pattern ? find_pattern_boundary(c.text, *c.pattern, p, w, c.consecutive,
                                              c.forward_fallback)
                      : find_delimiter_boundary(c.text, c.delimiters,
                                                c.has_table ? &c.table : nullptr, p, w,
                                                c.consecutive, c.forward_fallback);
        if (!s) {
            end = c.whole_chars ? char_boundary(c.text, p, w) : w;
        } else if (*s >= n) {
            end = n;
        } else if (c.prefix) {
            // With prefix the delimiter starts the next chunk; a boundary at p itself would give
            // an empty chunk, so the window end is used instead.
            end = *s > p ? *s : w;
        } else {
            // Otherwise the delimiter ends this chunk: one byte for a delimiter, or the pattern's
            // whole length.
            end = *s + (c.pattern ? c.pattern->size() : 1);
        }
    }
    std::string_view chunk = c.text.substr(p, end - p);
    c.position = end;
    return chunk;
}

}  // namespace vorix
