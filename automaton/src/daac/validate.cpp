#include "daac/validate.h"

#include <algorithm>
#include <vector>

namespace vorix {

const char* daac_error_text(DaacError error) {
    switch (error) {
        case DaacError::Truncated: return "automaton data is truncated";
        case DaacError::BadMatchKind: return "invalid automaton match kind";
        case DaacError::MissingRoot: return "automaton has no valid root";
        case DaacError::LinkOutOfRange: return "automaton link out of range";
        case DaacError::FailCycle: return "automaton failure links form a cycle";
        case DaacError::OutputCycle: return "automaton output chain forms a cycle";
        case DaacError::BadPatternLength: return "automaton pattern length does not fit its state";
        case DaacError::ValueOutOfRange: return "automaton pattern value out of range";
    }
    return "invalid automaton";
}

namespace {

constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
constexpr std::uint32_t kNotState = 0xFFFFFFFEu;
constexpr std::uint32_t kVisiting = 0xFFFFFFFDu;

// Depth of every unit that is a state (reached from the root by transitions), kNotState for
// the others. A unit t is the child of its check c when base(c) ^ t is a byte. Most parents
// come before their children in the array and are settled in one step; the others are walked
// up to a settled unit.
std::vector<std::uint32_t> state_depths(const std::vector<DaacUnit>& units) {
    const std::size_t n = units.size();
    const DaacUnit* u = units.data();
    std::vector<std::uint32_t> depth(n, kUnknown);
    std::uint32_t* d = depth.data();
    d[0] = kNotState;
    d[kDaacRoot] = 0;
    // The parent of t, or kDaacNone when t can have none.
    const auto parent = [&](std::uint32_t t) {
        const std::uint32_t c = u[t].check;
        return c == 0 || c >= n || (u[c].base ^ t) > 0xFFu ? kDaacNone : c;
    };
    std::vector<std::uint32_t> path;
    for (std::size_t start = 2; start < n; ++start) {
        if (d[start] != kUnknown) continue;
        const auto first = static_cast<std::uint32_t>(start);
        const std::uint32_t c = parent(first);
        if (c == kDaacNone) {
            d[first] = kNotState;
            continue;
        }
        if (d[c] != kUnknown) {
            d[first] = d[c] == kNotState ? kNotState : d[c] + 1;
            continue;
        }
        std::uint32_t t = first;
        std::uint32_t found = kNotState;
        for (;;) {
            if (d[t] != kUnknown && d[t] != kVisiting) {
                found = d[t];
                break;
            }
            if (d[t] == kVisiting) break;  // a loop of parents that no root reaches
            const std::uint32_t p = parent(t);
            if (p == kDaacNone) break;
            d[t] = kVisiting;
            path.push_back(t);
            t = p;
        }
        // Unwind: each unit on the path is one deeper than its parent.
        while (!path.empty()) {
            const std::uint32_t v = path.back();
            path.pop_back();
            found = found >= kVisiting ? kNotState : found + 1;
            d[v] = found;
        }
    }
    return depth;
}

// Whether following `link` from every node ends at a terminal (for which `terminal` is true)
// without revisiting a node.
template <class Link, class Terminal>
bool chains_end(std::size_t count, const Link& link, const Terminal& terminal) {
    enum : std::uint8_t { kWhite, kGrey, kBlack };
    std::vector<std::uint8_t> color(count, kWhite);
    std::vector<std::uint32_t> path;
    for (std::size_t start = 0; start < count; ++start) {
        auto v = static_cast<std::uint32_t>(start);
        while (!terminal(v) && color[v] == kWhite) {
            color[v] = kGrey;
            path.push_back(v);
            v = link(v);
        }
        if (!terminal(v) && color[v] == kGrey) return false;
        for (std::uint32_t u : path) color[u] = kBlack;
        path.clear();
    }
    return true;
}

// A sufficient test, in one pass over the states and one over the patterns, for what the
// checks below establish: every failure link of a state is dead or leads to a shallower state
// (or to the continuation state, whose own chain is then walked once), and every output chain
// link leads to a shorter, non-empty pattern. Chains that shorten at every step end; the
// longest pattern of a chain is its first. A builder's automata always pass.
bool links_shorten(const DaacAutomaton& a, const std::vector<std::uint32_t>& depth) {
    const DaacUnit* units = a.units.data();
    const DaacPattern* patterns = a.patterns.data();
    const std::uint32_t* d = depth.data();
    const auto n = static_cast<std::uint32_t>(a.units.size());
    const auto m = static_cast<std::uint32_t>(a.patterns.size());
    const std::uint32_t cont = a.continuation.value_or(kDaacNone);
    bool ok = true;
    for (std::uint32_t s = 2; s < n; ++s) {
        const std::uint32_t ds = d[s];
        if (ds == kNotState) continue;
        const DaacUnit& u = units[s];
        if (u.fail != kDaacNone) {
            const std::uint32_t df = d[u.fail];  // a state's depth is below kNotState
            ok &= df < ds || (u.fail == cont && df != kNotState);
        }
        if (u.output != kDaacNone) {
            const std::uint32_t len = patterns[u.output].len;
            ok &= len != 0 && len <= ds;
        }
    }
    for (std::uint32_t p = 0; p < m; ++p) {
        const std::uint32_t next = patterns[p].next;
        if (next == kDaacNone) continue;
        const std::uint32_t len = patterns[next].len;
        ok &= len != 0 && len < patterns[p].len;
    }
    if (!ok) return false;
    // The continuation's own chain may not come back to it: every step from it goes shallower
    // unless it returns there.
    if (cont != kDaacNone && cont != kDaacRoot) {
        for (std::uint32_t s = units[cont].fail; s != kDaacNone && s != kDaacRoot;
             s = units[s].fail)
            if (s == cont) return false;
    }
    return true;
}

}  // namespace

std::expected<void, DaacError> daac_validate(const DaacAutomaton& a, std::uint64_t value_limit) {
    const auto& units = a.units;
    const auto& patterns = a.patterns;
    const std::uint64_t n = units.size();
    const std::uint64_t m = patterns.size();
    if (static_cast<std::uint8_t>(a.match_kind) >= kMatchKindCount)
        return std::unexpected(DaacError::BadMatchKind);
    if (n < 2 || n >= kVisiting || m > kDaacNone) return std::unexpected(DaacError::MissingRoot);
    if (!(units[0] == DaacUnit{0, kDaacNone, 0, kDaacNone}) || units[kDaacRoot].check != kDaacNone)
        return std::unexpected(DaacError::MissingRoot);

    // Bases stay inside the 256-unit block structure of the array.
    const std::uint64_t base_end = (n + 255) & ~std::uint64_t{255};
    // The largest of each field against its limit, without a branch per unit: kDaacNone + 1
    // wraps to 0, so "none or below the limit" is "plus one at most the limit".
    std::uint32_t max_base = 0, max_check = 0, max_fail = 0, max_output = 0;
    for (const DaacUnit& u : units) {
        max_base = std::max(max_base, u.base);
        max_check = std::max(max_check, static_cast<std::uint32_t>(u.check + 1));
        max_fail = std::max(max_fail, static_cast<std::uint32_t>(u.fail + 1));
        max_output = std::max(max_output, static_cast<std::uint32_t>(u.output + 1));
    }
    if (max_base >= base_end || max_check > n || max_fail > n || max_output > m)
        return std::unexpected(DaacError::LinkOutOfRange);
    bool bad_pattern = false;
    for (const DaacPattern& p : patterns)
        bad_pattern |= (static_cast<std::uint32_t>(p.next + 1) > m) | (p.value >= value_limit);
    if (bad_pattern) {
        // The first pattern at fault names the error.
        for (const DaacPattern& p : patterns) {
            if (p.next != kDaacNone && p.next >= m)
                return std::unexpected(DaacError::LinkOutOfRange);
            if (p.value >= value_limit) return std::unexpected(DaacError::ValueOutOfRange);
        }
    }

    const std::vector<std::uint32_t> depth = state_depths(units);
    auto is_state = [&](std::uint32_t u) { return u < n && depth[u] != kNotState; };
    if (a.continuation && !is_state(*a.continuation))
        return std::unexpected(DaacError::LinkOutOfRange);
    if (links_shorten(a, depth)) return {};
    // Something a builder never makes: the exact checks below decide, and name the fault.
    // Searches only ever stand on states: failure links must lead to states (the root's own
    // link is never followed).
    for (std::uint32_t s = 2; s < n; ++s) {
        if (!is_state(s)) continue;
        if (units[s].fail != kDaacNone && !is_state(units[s].fail))
            return std::unexpected(DaacError::LinkOutOfRange);
    }
    if (!chains_end(
            n, [&](std::uint32_t s) { return units[s].fail; },
            [&](std::uint32_t s) { return s == kDaacNone || s == kDaacRoot || !is_state(s); }))
        return std::unexpected(DaacError::FailCycle);
    if (!chains_end(
            m, [&](std::uint32_t p) { return patterns[p].next; },
            [](std::uint32_t p) { return p == kDaacNone; }))
        return std::unexpected(DaacError::OutputCycle);

    // Longest and shortest pattern along each output chain, memoised from the chain's end.
    std::vector<std::uint32_t> chain_max(m, 0), chain_min(m, 0);
    std::vector<std::uint8_t> done(m, 0);
    std::vector<std::uint32_t> path;
    for (std::uint32_t start = 0; start < m; ++start) {
        std::uint32_t p = start;
        while (p != kDaacNone && !done[p]) {
            path.push_back(p);
            p = patterns[p].next;
        }
        std::uint32_t hi = p == kDaacNone ? 0 : chain_max[p];
        std::uint32_t lo = p == kDaacNone ? 0xFFFFFFFFu : chain_min[p];
        while (!path.empty()) {
            const std::uint32_t q = path.back();
            path.pop_back();
            hi = std::max(hi, patterns[q].len);
            lo = std::min(lo, patterns[q].len);
            chain_max[q] = hi;
            chain_min[q] = lo;
            done[q] = 1;
        }
    }
    for (std::uint32_t s = 2; s < n; ++s) {
        const std::uint32_t o = units[s].output;
        if (o == kDaacNone || !is_state(s)) continue;
        if (chain_min[o] == 0 || chain_max[o] > depth[s])
            return std::unexpected(DaacError::BadPatternLength);
    }
    return {};
}

}  // namespace vorix
