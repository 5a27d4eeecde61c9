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

// Patterns of one drop_last_char flag, consecutive in the list, compiled as one alternation.
struct RegexRun {
    std::shared_ptr<const re2::RE2> matcher;
    bool drop_last_char = false;
};

// Split patterns compiled together: the earlier pattern wins where several match at one
// position. Read-only once built, so threads share it; the engine hands each search working
// memory of its own.
struct RegexPreTokenizer {
    std::vector<bool> drop_last_char;  // per pattern: the match gives up its last character
    // All patterns as one alternation: finds where the next match starts.
    std::shared_ptr<const re2::RE2> matcher;
    // Tried in order at a position, so that the winner's flag is known without asking the
    // engine for capture groups (which would take it off its fast automaton).
    std::vector<RegexRun> runs;
};

// Compiles (pattern, drop_last_char) pairs in priority order, or returns the engine's message.
std::expected<RegexPreTokenizer, std::string> regex_pretokenizer_new(
    std::span<const std::pair<std::string, bool>> patterns);

// Cuts the piece that starts at `pos` (before the end of `text`) and returns its end. Matches
// are pieces; text that no pattern matches, and the character under an empty match, form pieces
// of their own up to where the next match starts, so the pieces cover the text.
std::size_t regex_next_piece(const RegexPreTokenizer& regex, std::string_view text,
                             std::size_t pos);

}  // namespace vorix
