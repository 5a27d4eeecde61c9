/*
 * Picks where a chunk starting at byte p may end, given the window end w. It takes the last
 * delimiter byte or pattern occurrence after p inside the window; failing that, when
 * forward_fallback is set, the first one at or past w or else the text's end; otherwise nothing.
 * Delimiter bytes are matched through the table when one is given, through memchr/memrchr for a
 * single byte, or else by scanning the delimiter list. In consecutive mode a run of one repeated
 * byte, or of back-to-back pattern occurrences, is cut only at its start, and a run beginning at p
 * is never chosen again.
 */
#include "delim.h"

#include <cstring>

namespace vorix {

namespace {

bool is_delimiter(unsigned char c, std::string_view delimiters, const DelimiterTable* table) {
    if (table) return (*table)[c];
    for (char d : delimiters)
        if (static_cast<unsigned char>(d) == c) return true;
    return false;
}

// Last delimiter in [from, to), or npos.
std::size_t last_delimiter(std::string_view text, std::string_view delimiters,
                           const DelimiterTable* table, std::size_t from, std::size_t to) {
    if (from >= to) return std::string_view::npos;
    if (!table && delimiters.size() == 1) {
        // memrchr is a GNU extension; this fast path only serves a single delimiter byte with no
        // table.
        const void* hit = memrchr(text.data() + from, delimiters[0], to - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
                   : std::string_view::npos;
    }
    for (std::size_t i = to; i-- > from;)
        if (is_delimiter(static_cast<unsigned char>(text[i]), delimiters, table)) return i;
    return std::string_view::npos;
}

// First delimiter in [from, end), or npos.
std::size_t first_delimiter(std::string_view text, std::string_view delimiters,
                            const DelimiterTable* table, std::size_t from) {
    if (from >= text.size()) return std::string_view::npos;
    if (!table && delimiters.size() == 1) {
        const void* hit = std::memchr(text.data() + from, delimiters[0], text.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
                   : std::string_view::npos;
    }
    for (std::size_t i = from; i < text.size(); ++i)
        if (is_delimiter(static_cast<unsigned char>(text[i]), delimiters, table)) return i;
    return std::string_view::npos;
}

// Start of the last occurrence lying wholly inside [from, to), or npos.
std::size_t last_pattern(std::string_view text, std::string_view pattern, std::size_t from,
                         std::size_t to) {
    if (to < from + pattern.size()) return std::string_view::npos;
    // Taking rfind on the prefix ending at `to` keeps the whole occurrence inside the window, and
    // since rfind gives the last start, a hit below `from` means none qualifies.
    std::size_t hit = text.substr(0, to).rfind(pattern);
    return hit != std::string_view::npos && hit >= from ? hit : std::string_view::npos;
}

bool pattern_at(std::string_view text, std::string_view pattern, std::size_t pos) {
    return pos <= text.size() && text.substr(pos).starts_with(pattern);
}

}  // namespace

std::optional<std::size_t> find_delimiter_boundary(std::string_view text,
                                                   std::string_view delimiters,
                                                   const DelimiterTable* table, std::size_t p,
                                                   std::size_t w, bool consecutive,
                                                   bool forward_fallback) {
    constexpr auto npos = std::string_view::npos;
    // Searching from p + 1 keeps every cut after p, so no chunk is empty even when text[p] is
    // itself a delimiter.
    std::size_t s = last_delimiter(text, delimiters, table, p + 1, w);
    // A run is equal bytes, not mixed delimiters: in "ab   cdefgh" with p = 2 and w = 8 the space
    // at 4 steps back to 2, which equals p, so no cut is found inside the window.
    if (consecutive && s != npos) {
        // Step back to the first member of the run.
        while (s > p && text[s - 1] == text[s]) --s;
    }
    if (s != npos && s > p) return s;
    if (!forward_fallback) return std::nullopt;
    std::size_t from = w;
    if (consecutive) {
        // Skipping the run that opened this chunk keeps the forward search from cutting inside it.
        if (p < text.size() &&
            is_delimiter(static_cast<unsigned char>(text[p]), delimiters, table)) {
            std::size_t run_end = p;
            while (run_end < text.size() && text[run_end] == text[p]) ++run_end;
            from = std::max(from, run_end);
        }
        while (true) {
            std::size_t f = first_delimiter(text, delimiters, table, from);
            if (f == npos) return text.size();
            // f is the first delimiter at or past `from`, so an equal byte before it means f ==
            // from and the run started earlier; cutting there would split the run.
            if (f == 0 || text[f - 1] != text[f]) return f;
            from = f + 1;
        }
    }
    std::size_t f = first_delimiter(text, delimiters, table, from);
    return f == npos ? text.size() : f;
}

std::optional<std::size_t> find_pattern_boundary(std::string_view text, std::string_view pattern,
                                                 std::size_t p, std::size_t w, bool consecutive,
                                                 bool forward_fallback) {
    constexpr auto npos = std::string_view::npos;
    if (pattern.empty()) return std::nullopt;
    const std::size_t n = pattern.size();
    std::size_t s = last_pattern(text, pattern, p + 1, w);
    // For "ab" + m + m + "cd" with p = 2 and w = 8, the hit at 5 steps back to 2, which equals p;
    // the fallback then skips the run ending at 8 and finds the next occurrence.
    if (consecutive && s != npos) {
        // Step back to the first occurrence of the run; a run reaching back to p or before
        // gives no boundary.
        while (s > p && s >= n && pattern_at(text, pattern, s - n)) s = s - n > p ? s - n : p;
    }
    if (s != npos && s > p) return s;
    if (!forward_fallback) return std::nullopt;
    std::size_t from = w;
    if (consecutive) {
        if (pattern_at(text, pattern, p)) {
            std::size_t run_end = p;
            while (pattern_at(text, pattern, run_end)) run_end += n;
            from = std::max(from, run_end);
        }
        if (from >= text.size()) return text.size();
        while (true) {
            std::size_t f = text.find(pattern, from);
            if (f == npos) return text.size();
            // The f < n test keeps f - n from wrapping below zero.
            if (f < n || !pattern_at(text, pattern, f - n)) return f;
            from = f + 1;
        }
    }
    std::size_t f = text.find(pattern, from);
    return f == npos ? text.size() : f;
}

}  // namespace vorix
