/*
 * Validates a Hub repository id and, when it is invalid, builds a message that quotes the id in
 * escaped, length-capped form. repo_id_problem splits on the single allowed slash, checks each
 * part's length and characters, then applies the rules that look at the whole id.
 */
#include "hub/repo_id.h"

#include <cstdio>

namespace vorix {

namespace {

constexpr std::size_t kMaxPartLength = 96;

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_part_valid(std::string_view part) {
    if (part.empty() || part.size() > kMaxPartLength) return false;
    if (!is_word_char(part.front()) || !is_word_char(part.back())) return false;
    for (char c : part)
        if (!is_word_char(c) && c != '-' && c != '.') return false;
    return true;
}

// The id as it may be shown: printable ASCII as is, every other byte as \xNN, cut after 200 bytes.
std::string printable(std::string_view text) {
    constexpr std::size_t kShown = 200;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The backslash is escaped too, so an id containing the text "\x41" shows as "\x5Cx41" and
        // cannot be mistaken for an escape of another byte.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += static_cast<char>(byte);
        } else {
            // Five bytes hold the four characters of "\xNN" plus the terminator snprintf writes.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    if (text.size() > kShown) out += "...";
    return out;
}

}  // namespace

std::optional<std::string> repo_id_problem(std::string_view repo_id) {
    const std::size_t slash = repo_id.find('/');
    // A second slash fails at once, so "a/b/c" is invalid. The empty id fails because
    // is_part_valid rejects an empty part.
    bool valid = slash == std::string_view::npos
                     ? is_part_valid(repo_id)
                     : repo_id.find('/', slash + 1) == std::string_view::npos &&
                           is_part_valid(repo_id.substr(0, slash)) &&
                           is_part_valid(repo_id.substr(slash + 1));
    // For example "org/my--model" and "org/model.git" pass every part check but fail here.
    valid = valid && repo_id.find("--") == std::string_view::npos &&
            repo_id.find("..") == std::string_view::npos && !repo_id.ends_with(".git");
    if (valid) return std::nullopt;
    return "invalid repository id '" + printable(repo_id) +
           "': expected 'name' or 'namespace/name', each of 1 to 96 ASCII letters, digits, '-', "
           "'_' and '.', not starting or ending with '-' or '.', without '--' or '..', and not "
           "ending in '.git'";
}

}  // namespace vorix
