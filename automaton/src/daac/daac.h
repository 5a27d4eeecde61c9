#pragma once

// The double-array Aho-Corasick automaton over byte strings: its records and the searches its
// users run. Built from a Trie (trie.h, daac/build.h), written and read back by
// daac/serialize.h, checked by daac/validate.h; the overlapping iterator is in daac/iter.h.
//
// A finished automaton is never changed; every search keeps its state in the caller, so any
// number of threads may search one automaton at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorix {

// Missing link between units and patterns: dead failure link, no output, end of an output
// chain, no continuation state.
inline constexpr std::uint32_t kDaacNone = 0xFFFFFFFFu;

// The root state; unit 0 is reserved and never a state.
inline constexpr std::uint32_t kDaacRoot = 1;

enum class MatchKind : std::uint8_t {
    Standard = 0,         // every match, overlapping (daac_next_overlapping)
    LeftmostFirst = 1,    // leftmost, earliest added pattern among those starting there
    LeftmostLongest = 2,  // leftmost, longest among those starting there
    Continuation = 3,     // walked by transitions only, restarting at the continuation state
};

inline constexpr std::uint8_t kMatchKindCount = 4;

// One state of the double array. The children of a state for byte c lie at unit base ^ c.
struct DaacUnit {
    std::uint32_t base = 0;
    std::uint32_t check = 0;  // the parent state; 0 marks a free unit
    std::uint32_t fail = 0;   // failure link; kDaacNone is the dead link (leftmost kinds)
    std::uint32_t output = kDaacNone;  // index into patterns
};

struct DaacPattern {
    std::uint32_t value = 0;        // the number given with the pattern (a token id)
    std::uint32_t len = 0;          // length in bytes
    std::uint32_t next = kDaacNone;  // next pattern of the output chain (Standard kind)
};

struct DaacAutomaton {
    std::vector<DaacUnit> units;
    std::vector<DaacPattern> patterns;
    std::optional<std::uint32_t> continuation;
    MatchKind match_kind = MatchKind::Standard;

    bool operator==(const DaacAutomaton&) const = default;
};

inline bool operator==(const DaacUnit& a, const DaacUnit& b) {
    return a.base == b.base && a.check == b.check && a.fail == b.fail && a.output == b.output;
}
inline bool operator==(const DaacPattern& a, const DaacPattern& b) {
    return a.value == b.value && a.len == b.len && a.next == b.next;
}

// A match: text[start, end) spells a pattern whose value is `value`.
struct DaacMatch {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint32_t value = 0;
};

// The state reached from `state` on `byte`, or kDaacNone. One XOR, one bounds test and one
// comparison; `state` must be a state of the automaton (a unit index below units.size()).
inline std::uint32_t daac_transition(const DaacAutomaton& a, std::uint32_t state,
                                     unsigned char byte) {
    const DaacUnit* units = a.units.data();
    const std::uint32_t t = units[state].base ^ byte;
    return t < a.units.size() && units[t].check == state ? t : kDaacNone;
}

// The pattern index reported in `state`, or kDaacNone.
inline std::uint32_t daac_output(const DaacAutomaton& a, std::uint32_t state) {
    return a.units[state].output;
}

namespace detail {
// A match ending at `end` with pattern `p`; its start never lies before the search's origin,
// whatever a damaged automaton holds.
inline DaacMatch daac_make_match(const DaacAutomaton& a, std::uint32_t p, std::size_t origin,
                                 std::size_t end) {
    const DaacPattern& pat = a.patterns[p];
    const std::size_t start = pat.len <= end - origin ? end - pat.len : origin;
    return DaacMatch{start, end, pat.value};
}

// The state reached from `s` by byte `c`, following failure links while there is no
// transition (`s` is left at the state the transition was taken from); kDaacNone when the root
// or a dead failure link is reached without one.
inline std::uint32_t daac_step(const DaacUnit* units, std::size_t n_units, std::uint32_t& s,
                               unsigned char c) {
    for (;;) {
        const std::uint32_t cand = units[s].base ^ c;
        if (cand < n_units && units[cand].check == s) return cand;
        if (s == kDaacRoot || units[s].fail == kDaacNone) return kDaacNone;
        s = units[s].fail;
    }
}
}  // namespace detail

// Leftmost search from `from` (kinds LeftmostFirst and LeftmostLongest): one match or nothing;
// the caller resumes at the end of the reported match. Only outputs of states entered by a
// transition count, and a dead failure link ends the walk: with patterns "abcd" and "bc" the
// text "abce" gives no match. Whenever the walk is in the root, `skip(j)` may move it forward to
// the next position at which a pattern can start (the root remembers nothing, and the bytes
// skipped would have left it there); it returns the text's size when there is none.
template <class Skip>
inline std::optional<DaacMatch> daac_find_leftmost_skipping(const DaacAutomaton& a,
                                                            std::string_view text,
                                                            std::size_t from, const Skip& skip) {
    const DaacUnit* units = a.units.data();
    const std::size_t n_units = a.units.size();
    std::uint32_t s = kDaacRoot;
    std::uint32_t remembered = kDaacNone;
    std::size_t remembered_end = 0;
    const std::size_t n = text.size();
    for (std::size_t j = from; j < n;) {
        if (s == kDaacRoot) {
            j = skip(j);
            if (j >= n) break;
        }
        const std::uint32_t t =
            detail::daac_step(units, n_units, s, static_cast<unsigned char>(text[j]));
        ++j;
        if (t != kDaacNone) {
            s = t;
            if (units[t].output != kDaacNone) {
                remembered = units[t].output;
                remembered_end = j;
            }
            if (j == n) break;
        } else {
            if (remembered != kDaacNone) break;
            s = kDaacRoot;
        }
    }
    if (remembered == kDaacNone) return std::nullopt;
    return detail::daac_make_match(a, remembered, from, remembered_end);
}

inline std::optional<DaacMatch> daac_find_leftmost(const DaacAutomaton& a, std::string_view text,
                                                   std::size_t from) {
    return daac_find_leftmost_skipping(a, text, from, [](std::size_t j) { return j; });
}

// The first match over `bytes` from their start: the overlapping scan for Standard automata,
// one leftmost search otherwise. Gives the match (its value is the pattern's value).
std::optional<DaacMatch> daac_find_prefix_match(const DaacAutomaton& a, std::string_view bytes);

// The value of daac_find_prefix_match's match.
inline std::optional<std::uint32_t> daac_find_prefix(const DaacAutomaton& a,
                                                     std::string_view bytes) {
    if (auto m = daac_find_prefix_match(a, bytes)) return m->value;
    return std::nullopt;
}

// The longest pattern that is a prefix of `bytes`, found by transitions alone from the root
// (no failure links). For a LeftmostLongest automaton this is the leftmost-longest match when
// that match starts at 0; the added-token matcher and the backtracking encoder use it to ask
// "which pattern starts exactly here". Gives the pattern index, or kDaacNone.
inline std::uint32_t daac_longest_prefix(const DaacAutomaton& a, std::string_view bytes) {
    const DaacUnit* units = a.units.data();
    const std::size_t n_units = a.units.size();
    std::uint32_t s = kDaacRoot;
    std::uint32_t best = kDaacNone;
    for (const char ch : bytes) {
        const std::uint32_t t = units[s].base ^ static_cast<unsigned char>(ch);
        if (t >= n_units || units[t].check != s) break;
        s = t;
        if (units[t].output != kDaacNone) best = units[t].output;
    }
    return best;
}

}  // namespace vorix
