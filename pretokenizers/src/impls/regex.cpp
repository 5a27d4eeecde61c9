#include "impls/regex.h"

#include <re2/re2.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace vorix {

namespace {

// The engine's \s and \d are ASCII; split patterns mean Unicode White_Space and decimal digits.
constexpr std::string_view kSpaceRanges =
    "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}";
// Every code point outside kSpaceRanges. Spelled out because a bracket cannot hold a negated
// bracket, and \S must keep its meaning inside one ("[^\S]" is a space, "[\S,]" no space).
constexpr std::string_view kNonSpaceRanges =
    "\\x00-\\x08\\x0E-\\x1F\\x21-\\x{84}\\x{86}-\\x{9F}\\x{A1}-\\x{167F}\\x{1681}-\\x{1FFF}"
    "\\x{200B}-\\x{2027}\\x{202A}-\\x{202E}\\x{2030}-\\x{205E}\\x{2060}-\\x{2FFF}"
    "\\x{3001}-\\x{10FFFF}";

// The inside of a bracket that means what the escape `e` means in a split pattern, for \s, \S,
// \d and \D; empty for any other escape. It stands as it is inside a bracket and in brackets of
// its own outside one.
std::string_view unicode_class_body(char e) {
    switch (e) {
        case 's': return kSpaceRanges;
        case 'S': return kNonSpaceRanges;
        case 'd': return "\\p{Nd}";
        case 'D': return "\\P{Nd}";
        default: return {};
    }
}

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
            } else if (const std::string_view body = unicode_class_body(e); !body.empty()) {
                if (in_class) out.append(body);
                else out.append("[").append(body).push_back(']');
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

std::expected<std::unique_ptr<const re2::RE2>, std::string> compile(const std::string& pattern) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(kMaxMem);
    auto matcher = std::make_unique<const re2::RE2>(pattern, options);
    if (!matcher->ok()) return std::unexpected(matcher->error());
    return matcher;
}

std::expected<std::unique_ptr<RegexMatchers>, std::string> compile_copy(const RegexSource& source) {
    auto out = std::make_unique<RegexMatchers>();
    auto all = compile(source.all);
    if (!all) return std::unexpected(std::move(all.error()));
    out->all = all->get();
    out->owned.push_back(std::move(*all));
    if (source.runs.size() == 1) {
        out->runs.push_back({out->all, source.runs.front().second});
        return out;
    }
    for (const auto& [pattern, drop] : source.runs) {
        auto run = compile(pattern);
        if (!run) return std::unexpected(std::move(run.error()));
        out->runs.push_back({run->get(), drop});
        out->owned.push_back(std::move(*run));
    }
    return out;
}

// The compiled copies of the pre-tokenizers this thread has searched, the last used first. A
// copy is made from the source on a thread's first search; a pre-tokenizer's id is never
// reused, so an entry whose pre-tokenizer is gone is never matched again, and it is dropped
// when room is needed.
struct ThreadCopies {
    struct Entry {
        std::uint64_t id = 0;  // 0: empty
        std::weak_ptr<RegexSource> owner;
        const RegexMatchers* matchers = nullptr;
        std::unique_ptr<RegexMatchers> owned;  // none for a source's first copy
    };
    static constexpr std::size_t kEntries = 4;
    std::array<Entry, kEntries> entries;
};

thread_local ThreadCopies t_copies;

std::atomic<std::uint64_t> g_next_id{1};

const RegexMatchers& new_entry(ThreadCopies& copies, const RegexPreTokenizer& regex) {
    RegexSource& source = *regex.source;
    ThreadCopies::Entry entry;
    entry.id = source.id;
    entry.owner = regex.source;
    if (!source.first_copy_taken.exchange(true, std::memory_order_relaxed)) {
        entry.matchers = source.first_copy.get();
    } else if (auto copy = compile_copy(source)) {
        entry.owned = std::move(*copy);
        entry.matchers = entry.owned.get();
    } else {
        // The patterns compiled once with the same options; should a copy fail anyway, the
        // first copy gives the same pieces, behind the engine's lock.
        entry.matchers = source.first_copy.get();
    }
    // The slot to give up: an empty or orphaned entry, else the least recently used.
    auto& e = copies.entries;
    std::size_t slot = e.size() - 1;
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (e[i].id == 0 || e[i].owner.expired()) {
            slot = i;
            break;
        }
    }
    for (; slot > 0; --slot) std::swap(e[slot], e[slot - 1]);
    e[0] = std::move(entry);
    return *e[0].matchers;
}

// This thread's copy of the pre-tokenizer's matchers.
const RegexMatchers& matchers_for(const RegexPreTokenizer& regex) {
    ThreadCopies& copies = t_copies;
    const std::uint64_t id = regex.source->id;
    auto& e = copies.entries;
    if (e[0].id == id) return *e[0].matchers;
    for (std::size_t i = 1; i < e.size(); ++i) {
        if (e[i].id != id) continue;
        for (; i > 0; --i) std::swap(e[i], e[i - 1]);
        return *e[0].matchers;
    }
    return new_entry(copies, regex);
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
std::optional<Found> match_at(const RegexMatchers& regex, std::string_view text,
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
    auto source = std::make_shared<RegexSource>();
    for (const auto& [pattern, drop] : patterns) {
        const std::string alternative = "(?:" + engine_pattern(pattern) + ")";
        if (!source->all.empty()) source->all.push_back('|');
        source->all.append(alternative);
        if (source->runs.empty() || source->runs.back().second != drop) {
            source->runs.emplace_back(alternative, drop);
        } else {
            source->runs.back().first.push_back('|');
            source->runs.back().first.append(alternative);
        }
        out.drop_last_char.push_back(drop);
    }
    if (patterns.empty()) {
        source->all = "[^\\x00-\\x{10FFFF}]";  // matches nothing
        source->runs.emplace_back(source->all, false);
    }
    auto copy = compile_copy(*source);
    if (!copy) return std::unexpected(std::move(copy.error()));
    source->first_copy = std::move(*copy);
    source->id = g_next_id.fetch_add(1, std::memory_order_relaxed);
    out.source = std::move(source);
    return out;
}

std::size_t regex_next_piece(const RegexPreTokenizer& regex, std::string_view text,
                             std::size_t pos) {
    const RegexMatchers& matchers = matchers_for(regex);
    const std::optional<Found> match = match_at(matchers, text, pos);
    if (match && match->end > pos) return match->end;
    // No match here, or an empty one: the text from here, at least one whole character, is a
    // piece up to where the next match starts. One unanchored search finds it, so a long
    // stretch without matches costs one scan, not one per position.
    const std::size_t next = pos + utf8_char_len(static_cast<unsigned char>(text[pos]));
    if (next >= text.size()) return text.size();
    const std::optional<Found> found =
        engine_match(*matchers.all, text, next, re2::RE2::UNANCHORED);
    return found ? found->start : text.size();
}

}  // namespace vorix
