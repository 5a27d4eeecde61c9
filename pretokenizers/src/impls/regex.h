#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace re2 {
class RE2;
}

namespace vorix {

// Split patterns compiled together into one matcher: pattern i is the i-th alternative, and the
// earlier pattern wins where several match at one position. Read-only once built, so threads
// share it; the engine hands each search working memory of its own.
struct RegexPreTokenizer {
    std::vector<bool> drop_last_char;  // per pattern: the match gives up its last character
    std::shared_ptr<const re2::RE2> matcher;
    // Capture groups a search asks for: enough to tell whether a pattern with drop_last_char won
    // (0 when none has it, so that searches run without captures).
    int groups_needed = 0;
};

// Compiles (pattern, drop_last_char) pairs in priority order, or returns the engine's message.
std::expected<RegexPreTokenizer, std::string> regex_pretokenizer_new(
    std::span<const std::pair<std::string, bool>> patterns);

// The next match the iterator already found ahead of its position (a search that found no match
// at the position looks further on).
struct RegexLookahead {
    std::size_t start = 0;
    std::size_t end = 0;
    bool found = false;  // `start`/`end` hold a match at `start`
};

// Cuts the piece that starts at `pos` (before the end of `text`) and returns its end. Matches
// are pieces; text that no pattern matches, and the character under an empty match, form pieces
// of their own up to where the next match starts, so the pieces cover the text.
std::size_t regex_next_piece(const RegexPreTokenizer& regex, std::string_view text,
                             std::size_t pos, RegexLookahead& ahead);

}  // namespace vorix
