#pragma once

#include <cstddef>
#include <atomic>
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
    const re2::RE2* matcher = nullptr;
    bool drop_last_char = false;
};

// One compiled copy of a pre-tokenizer's patterns.
struct RegexMatchers {
    std::vector<std::unique_ptr<const re2::RE2>> owned;
    // All patterns as one alternation: finds where the next match starts.
    const re2::RE2* all = nullptr;
    // Tried in order at a position, so that the winner's flag is known without asking the
    // engine for capture groups (which would take it off its fast automaton).
    std::vector<RegexRun> runs;
};

// What the compiled copies are made from, and the first copy (compiled when the pre-tokenizer
// is made, which tells whether the patterns compile), which the first thread to search takes.
struct RegexSource {
    std::string all;                                  // engine text of the alternation
    std::vector<std::pair<std::string, bool>> runs;   // engine text and flag of each run
    std::uint64_t id = 0;                             // never reused by another pre-tokenizer
    std::unique_ptr<RegexMatchers> first_copy;
    std::atomic<bool> first_copy_taken{false};
};

// Split patterns compiled together: the earlier pattern wins where several match at one
// position. Threads share it read-only. The engine serialises searches of one compiled pattern
// from several threads on a lock of its own, so each thread searches a compiled copy of its
// own, made on its first search and kept in a small per-thread cache.
struct RegexPreTokenizer {
    std::vector<bool> drop_last_char;  // per pattern: the match gives up its last character
    std::shared_ptr<RegexSource> source;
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
