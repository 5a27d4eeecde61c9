#include "impls/regex.h"

#include <re2/re2.h>

#include <optional>

namespace vorix {

namespace {

// The engine's \s and \d are ASCII; split patterns mean Unicode White_Space and decimal digits.
constexpr std::string_view kSpaceRanges =
    "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}";

// A hostile pattern must fail to compile rather than take memory without bound; the same budget
// bounds the lazily built automaton, beyond which the engine falls back to a slower linear scan.
constexpr std::int64_t kMaxMem = std::int64_t{64} << 20;

// The pattern with \s, \S, \d, \D widened to Unicode.
std::string engine_pattern(std::string_view p) {
    std::string out;
    out.reserve(p.size() + 16);
    bool in_class = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\' && i + 1 < p.size()) {
            const char e = p[++i];
            if (e == 'Q') {  // literal text up to \E
                const std::size_t stop = p.find("\\E", i + 1);
                const std::size_t until = stop == std::string_view::npos ? p.size() : stop + 2;
                out.append(p.substr(i - 1, until - (i - 1)));
                i = until - 1;
            } else if (e == 's' && in_class) {
                out.append(kSpaceRanges);
            } else if (e == 's' || (e == 'S' && !in_class)) {
                out.append(e == 's' ? "[" : "[^").append(kSpaceRanges).push_back(']');
            } else if (e == 'd' || e == 'D') {
                out.append(e == 'd' ? "\\p{Nd}" : "\\P{Nd}");
            } else {
                out.push_back('\\');
                out.push_back(e);
            }
            continue;
        }
        if (in_class) {
            if (c == ']') {
                in_class = false;
            } else if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {  // [:alpha:]
                const std::size_t stop = p.find(":]", i + 2);
                if (stop != std::string_view::npos) {
                    out.append(p.substr(i, stop + 2 - i));
                    i = stop + 1;
                    continue;
                }
            }
        } else if (c == '[') {
            in_class = true;
            out.push_back(c);
            // A ']' right after '[' or '[^' is a literal member.
            if (i + 1 < p.size() && p[i + 1] == '^') out.push_back(p[++i]);
            if (i + 1 < p.size() && p[i + 1] == ']') out.push_back(p[++i]);
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::expected<std::shared_ptr<const re2::RE2>, std::string> compile(const std::string& pattern) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(kMaxMem);
    auto matcher = std::make_shared<const re2::RE2>(pattern, options);
    if (!matcher->ok()) return std::unexpected(matcher->error());
    return matcher;
}

std::size_t utf8_char_len(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

struct Found {
    std::size_t start;
    std::size_t end;
};

// The whole text is the context of every search, so assertions see the text before the
// position, as in a search over the whole text.
std::optional<Found> engine_match(const re2::RE2& matcher, std::string_view text,
                                  std::size_t from, re2::RE2::Anchor anchor) {
    re2::StringPiece match;
    if (!matcher.Match(re2::StringPiece(text.data(), text.size()), from, text.size(), anchor,
                       &match, 1))
        return std::nullopt;
    const auto start = static_cast<std::size_t>(match.data() - text.data());
    return Found{start, start + match.size()};
}

// The match at `pos` of the first pattern that matches there, with its last character given
// back when its pattern says so.
std::optional<Found> match_at(const RegexPreTokenizer& regex, std::string_view text,
                              std::size_t pos) {
    for (const RegexRun& run : regex.runs) {
        std::optional<Found> m = engine_match(*run.matcher, text, pos, re2::RE2::ANCHOR_START);
        if (!m) continue;
        if (run.drop_last_char && m->end > m->start) {
            do --m->end;
            while (m->end > m->start && (static_cast<unsigned char>(text[m->end]) & 0xC0) == 0x80);
        }
        return m;
    }
    return std::nullopt;
}

}  // namespace

std::expected<RegexPreTokenizer, std::string> regex_pretokenizer_new(
    std::span<const std::pair<std::string, bool>> patterns) {
    RegexPreTokenizer out;
    std::string all;
    std::vector<std::pair<std::string, bool>> runs;
    for (const auto& [pattern, drop] : patterns) {
        const std::string alternative = "(?:" + engine_pattern(pattern) + ")";
        if (!all.empty()) all.push_back('|');
        all.append(alternative);
        if (runs.empty() || runs.back().second != drop) {
            runs.emplace_back(alternative, drop);
        } else {
            runs.back().first.push_back('|');
            runs.back().first.append(alternative);
        }
        out.drop_last_char.push_back(drop);
    }
    if (patterns.empty()) all = "[^\\x00-\\x{10FFFF}]";  // matches nothing
    auto matcher = compile(all);
    if (!matcher) return std::unexpected(std::move(matcher.error()));
    out.matcher = std::move(*matcher);
    if (runs.size() == 1) {
        out.runs.push_back({out.matcher, runs.front().second});
        return out;
    }
    for (const auto& [pattern, drop] : runs) {
        auto run = compile(pattern);
        if (!run) return std::unexpected(std::move(run.error()));
        out.runs.push_back({std::move(*run), drop});
    }
    return out;
}

std::size_t regex_next_piece(const RegexPreTokenizer& regex, std::string_view text,
                             std::size_t pos) {
    const std::optional<Found> match = match_at(regex, text, pos);
    if (match && match->end > pos) return match->end;
    // No match here, or an empty one: the text from here, at least one whole character, is a
    // piece up to where the next match starts. One unanchored search finds it, so a long
    // stretch without matches costs one scan, not one per position.
    const std::size_t next = pos + utf8_char_len(static_cast<unsigned char>(text[pos]));
    if (next >= text.size()) return text.size();
    const std::optional<Found> found =
        engine_match(*regex.matcher, text, next, re2::RE2::UNANCHORED);
    return found ? found->start : text.size();
}

}  // namespace vorix
