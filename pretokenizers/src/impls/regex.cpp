#include "impls/regex.h"

#include <re2/re2.h>

#include <array>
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

// The pattern with its own groups made non-capturing (the only capturing groups of the joined
// matcher tell which pattern won) and \s, \S, \d, \D widened to Unicode.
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
            out.push_back(c);
            continue;
        }
        if (c == '[') {
            in_class = true;
            out.push_back(c);
            // A ']' right after '[' or '[^' is a literal member.
            if (i + 1 < p.size() && p[i + 1] == '^') out.push_back(p[++i]);
            if (i + 1 < p.size() && p[i + 1] == ']') out.push_back(p[++i]);
            continue;
        }
        if (c == '(') {
            const std::string_view rest = p.substr(i + 1);
            if (!rest.starts_with('?')) {
                out.append("(?:");
                continue;
            }
            // Named groups capture too: (?P<name>...) and (?<name>...).
            const bool named = rest.starts_with("?P<") ||
                               (rest.starts_with("?<") && !rest.starts_with("?<=") &&
                                !rest.starts_with("?<!"));
            const std::size_t close = named ? rest.find('>') : std::string_view::npos;
            if (close != std::string_view::npos) {
                out.append("(?:");
                i += close + 1;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::size_t utf8_char_len(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

struct Found {
    std::size_t start;
    std::size_t end;
};

// The leftmost-first match in text[from..] (anchored there, or the first one from there on),
// with the winner's last character given back when its pattern says so. The whole text is the
// context of assertions, as for a search over the whole text.
std::optional<Found> search(const RegexPreTokenizer& regex, std::string_view text,
                            std::size_t from, re2::RE2::Anchor anchor) {
    const int groups = regex.groups_needed + 1;
    std::array<re2::StringPiece, 8> small;
    std::vector<re2::StringPiece> large;
    re2::StringPiece* sub = small.data();
    if (groups > static_cast<int>(small.size())) {
        large.resize(static_cast<std::size_t>(groups));
        sub = large.data();
    }
    const re2::StringPiece whole(text.data(), text.size());
    if (!regex.matcher->Match(whole, from, text.size(), anchor, sub, groups)) return std::nullopt;
    const std::size_t start = static_cast<std::size_t>(sub[0].data() - text.data());
    std::size_t end = start + sub[0].size();
    for (int g = 1; g < groups; ++g) {
        if (sub[g].data() == nullptr) continue;
        if (regex.drop_last_char[static_cast<std::size_t>(g - 1)] && end > start) {
            do --end;
            while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        }
        break;
    }
    return Found{start, end};
}

}  // namespace

std::expected<RegexPreTokenizer, std::string> regex_pretokenizer_new(
    std::span<const std::pair<std::string, bool>> patterns) {
    RegexPreTokenizer out;
    std::string joined;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (i > 0) joined.push_back('|');
        joined.push_back('(');
        joined.append(engine_pattern(patterns[i].first));
        joined.push_back(')');
        out.drop_last_char.push_back(patterns[i].second);
        if (patterns[i].second) out.groups_needed = static_cast<int>(i + 1);
    }
    if (patterns.empty()) joined = "[^\\x00-\\x{10FFFF}]";  // matches nothing
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(kMaxMem);
    auto matcher = std::make_shared<const re2::RE2>(joined, options);
    if (!matcher->ok()) return std::unexpected(matcher->error());
    out.matcher = std::move(matcher);
    return out;
}

std::size_t regex_next_piece(const RegexPreTokenizer& regex, std::string_view text,
                             std::size_t pos, RegexLookahead& ahead) {
    std::optional<Found> match;
    if (ahead.found && ahead.start == pos) {
        match = Found{ahead.start, ahead.end};
        ahead.found = false;
    } else {
        match = search(regex, text, pos, re2::RE2::ANCHOR_START);
    }
    if (match && match->end > pos) return match->end;
    // No match here, or an empty one: the text from here, at least one whole character, is a
    // piece up to where the next match starts. One unanchored search finds that match, which
    // is kept for the next step, so a long stretch without matches costs one scan.
    const std::size_t next = pos + utf8_char_len(static_cast<unsigned char>(text[pos]));
    if (next >= text.size()) return text.size();
    const std::optional<Found> found = search(regex, text, next, re2::RE2::UNANCHORED);
    if (!found) return text.size();
    ahead = {found->start, found->end, true};
    return found->start;
}

}  // namespace vorix
