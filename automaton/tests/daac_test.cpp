/*
 * Tests searches over the double-array automaton and the layout its builder produces. Small
 * helpers collect every match from the overlapping iterator. They also collect disjoint leftmost
 * matches by resuming each search at the previous match's end, and follow transitions alone to a
 * state. Search tests check each match kind on hand-worked texts and against brute force on random
 * inputs. Build tests check unit placement, failure links, output chains, the continuation state,
 * repeatable bytes, duplicates and a very long pattern.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "daac/build.h"
#include "daac/daac.h"
#include "daac/iter.h"
#include "daac/serialize.h"
#include "daac/validate.h"
#include "build_patterns.h"
#include "trie.h"

namespace vorix {
namespace {

using testing::build;

using Found = std::vector<std::tuple<std::size_t, std::size_t, std::uint32_t>>;

// Records start, end and value in the order the iterator yields them.
Found overlapping(const DaacAutomaton& a, std::string_view text) {
    Found out;
    DaacOverlappingIter it = daac_overlapping(a, text);
    while (auto m = daac_next_overlapping(it)) out.emplace_back(m->start, m->end, m->value);
    return out;
}

// Resuming at each match's end keeps the reported matches disjoint.
Found leftmost(const DaacAutomaton& a, std::string_view text) {
    Found out;
    std::size_t from = 0;
    while (auto m = daac_find_leftmost(a, text, from)) {
        out.emplace_back(m->start, m->end, m->value);
        from = m->end;
    }
    return out;
}

// The state a path of bytes leads to by transitions alone.
std::uint32_t state_of(const DaacAutomaton& a, std::string_view path) {
    std::uint32_t s = kDaacRoot;
    for (char c : path) {
        s = daac_transition(a, s, static_cast<unsigned char>(c));
        // Stops at the first missing transition, so a path that leaves the trie yields kDaacNone
        // rather than using it as a unit.
        if (s == kDaacNone) return kDaacNone;
    }
    return s;
}

const std::vector<std::string> kHers = {"he", "she", "his", "hers"};

TEST(DaacSearch, StandardReportsEveryMatchByEnd) {
    const DaacAutomaton a = build(kHers, MatchKind::Standard);
    // 'she' and 'he' both end at 4 and come longest first, following she's output chain to he.
    // 'hers' ends at 6.
    EXPECT_EQ(overlapping(a, "ushers"), (Found{{1, 4, 1}, {2, 4, 0}, {2, 6, 3}}));
    EXPECT_EQ(overlapping(a, ""), Found{});
    // Gives 1, the value of 'she', which the overlapping scan also lists first.
    EXPECT_EQ(daac_find_prefix(a, "ushers"), std::optional<std::uint32_t>(1));
}

TEST(DaacSearch, LeftmostLongestCases) {
    struct Case {
        std::vector<std::string> patterns;
        std::string text;
        Found found;
    } cases[] = {
        // 'hers' overlaps the reported 'she', so the resumed search finds nothing.
        {kHers, "ushers", {{1, 4, 1}}},
        {{"ab", "abc"}, "abcd", {{0, 3, 1}}},
        {{"ab", "abc"}, "abd", {{0, 2, 0}}},
        // A dead link ends the walk: 'bc' inside 'abce' is never seen.
        {{"abcd", "bc"}, "abce", {}},
        {{"abcd", "bc"}, "abcebc", {{4, 6, 1}}},
        {{"a", "ab", "abc"}, "abcabab", {{0, 3, 2}, {3, 5, 1}, {5, 7, 1}}},
        {{"x"}, "", {}},
    };
    // Example: in 'abcabab' with a, ab and abc, abc wins at 0 (value 2). Then ab wins at 3 and at
    // 5 (value 1 each), never the shorter a.
    for (const Case& c : cases) {
        const DaacAutomaton a = build(c.patterns, MatchKind::LeftmostLongest);
        EXPECT_EQ(leftmost(a, c.text), c.found) << c.text;
    }
}

// The earlier-added pattern wins when two start together. abc (index 0) beats ab in 'abcd'. With
// the order reversed, ab (index 0) beats the longer abc.
TEST(DaacSearch, LeftmostFirstPrefersEarlierPatterns) {
    EXPECT_EQ(leftmost(build({"abc", "ab"}, MatchKind::LeftmostFirst), "abcd"),
              (Found{{0, 3, 0}}));
    EXPECT_EQ(leftmost(build({"ab", "abc"}, MatchKind::LeftmostFirst), "abcd"),
              (Found{{0, 2, 0}}));
}

TEST(DaacSearch, LongestPrefixWalksTransitionsOnly) {
    const DaacAutomaton a = build({"a", "ab", "abcd", "b"}, MatchKind::LeftmostLongest);
    // Maps the returned pattern index to its value and passes kDaacNone through.
    auto value = [&](std::string_view s) {
        const std::uint32_t p = daac_longest_prefix(a, s);
        return p == kDaacNone ? kDaacNone : a.patterns[p].value;
    };
    // No pattern ends on 'abc', so the longest one passed is 'ab', with value 1; 'abcd' needs the
    // d.
    EXPECT_EQ(value("abc"), 1u);
    EXPECT_EQ(value("abcde"), 2u);
    // The prefix is anchored at the start: 'ba' gives 'b' (value 3), not the 'a' at offset 1.
    EXPECT_EQ(value("ba"), 3u);
    // The root has no transition on 'c' and no failure link is taken, so the later 'a' is never
    // tried.
    EXPECT_EQ(value("ca"), kDaacNone);
    EXPECT_EQ(value(""), kDaacNone);
}

// Against brute force: with every single letter a pattern, the leftmost-longest search is the
// longest pattern at each position, and the overlapping scan is every occurrence.
TEST(DaacSearch, RandomPatternsAgainstBruteForce) {
    // The seed is fixed, so each run checks the same 200 rounds.
    std::mt19937 rng(7);
    auto random_string = [&](std::size_t max_len) {
        // Each string has 1 to max_len letters drawn from a, b and c.
        std::string s(1 + rng() % max_len, 'a');
        for (char& c : s) c = static_cast<char>('a' + rng() % 3);
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        // With every single letter a pattern, each position starts a match. best is then at least
        // 1, so the brute-force scan always advances.
        std::vector<std::string> patterns = {"a", "b", "c"};
        for (int i = 0, k = 1 + static_cast<int>(rng() % 12); i < k; ++i)
            patterns.push_back(random_string(6));
        const std::string text = random_string(40);
        auto value_of = [&](std::string_view s) {
            // The automaton reports the last pattern added with these bytes.
            std::uint32_t v = kDaacNone;
            for (std::size_t i = 0; i < patterns.size(); ++i)
                if (patterns[i] == s) v = static_cast<std::uint32_t>(i);
            return v;
        };

        // Leftmost-longest by brute force: take the longest pattern at each position, then jump
        // past it.
        Found want_ll;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t best = 0;
            for (std::size_t len = 1; i + len <= text.size(); ++len)
                if (value_of(std::string_view(text).substr(i, len)) != kDaacNone) best = len;
            want_ll.emplace_back(i, i + best, value_of(std::string_view(text).substr(i, best)));
            i += best;
        }
        EXPECT_EQ(leftmost(build(patterns, MatchKind::LeftmostLongest), text), want_ll);

        Found want_all;
        // Ordered by end, then by ascending start, so longer matches come first at the same end,
        // as the iterator must give them.
        for (std::size_t end = 1; end <= text.size(); ++end)
            for (std::size_t start = 0; start < end; ++start)
                if (auto v = value_of(std::string_view(text).substr(start, end - start));
                    v != kDaacNone)
                    want_all.emplace_back(start, end, v);
        EXPECT_EQ(overlapping(build(patterns, MatchKind::Standard), text), want_all);
    }
}

TEST(TrieBuild, NoPatternsGiveReservedUnitAndRoot) {
    const DaacAutomaton a = build({}, MatchKind::LeftmostLongest);
    // With no patterns nothing is placed, leaving only the reserved unit 0 and the root 1.
    ASSERT_EQ(a.units.size(), 2u);
    EXPECT_TRUE(a.patterns.empty());
    EXPECT_EQ(a.units[0], (DaacUnit{0, kDaacNone, 0, kDaacNone}));
    EXPECT_EQ(a.units[1], (DaacUnit{0, kDaacNone, 1, kDaacNone}));
}

TEST(TrieBuild, OnePatternLayout) {
    Trie t = trie_new();
    trie_add(t, "a", 7);
    build_failure_links(t, MatchKind::LeftmostLongest);
    const DaacAutomaton a = daac_build(std::move(t));
    // As in the reference builder's growth step, 2 units leave no free slot. They round up to 256
    // and gain 256 more: 512.
    ASSERT_EQ(a.units.size(), 512u);
    // The root's base is the first free unit 2 XORed with 'a' (0x61), so the child lands at (2 ^
    // 0x61) ^ 0x61 = 2.
    EXPECT_EQ(a.units[1].base, 2u ^ 0x61u);
    EXPECT_EQ(a.units[2].check, 1u);
    EXPECT_EQ(a.units[2].output, 0u);
    // Under LeftmostLongest a state with an output gets a dead failure link.
    EXPECT_EQ(a.units[2].fail, kDaacNone);
    // Value 7, length 1, with no further record in its chain.
    EXPECT_EQ(a.patterns, (std::vector<DaacPattern>{{7, 1, kDaacNone}}));
    // Every other unit is free.
    for (std::size_t u = 3; u < a.units.size(); ++u)
        ASSERT_EQ(a.units[u], (DaacUnit{0, 0, 0, kDaacNone})) << u;
}

TEST(TrieBuild, StandardOutputChains) {
    const DaacAutomaton a = build(kHers, MatchKind::Standard);
    // she's chain starts with 'she' itself (value 1). It continues to 'he' (value 0), taken over
    // through she's failure link, and ends there.
    const DaacUnit& she = a.units[state_of(a, "she")];
    ASSERT_NE(she.output, kDaacNone);
    EXPECT_EQ(a.patterns[she.output].value, 1u);
    ASSERT_NE(a.patterns[she.output].next, kDaacNone);
    EXPECT_EQ(a.patterns[a.patterns[she.output].next].value, 0u);
    EXPECT_EQ(a.patterns[a.patterns[she.output].next].next, kDaacNone);
    // hers fails to the state 's', which reports nothing, so its chain is a single record.
    EXPECT_EQ(a.patterns[a.units[state_of(a, "hers")].output].next, kDaacNone);
}

TEST(TrieBuild, LeftmostLongestDeadLinksBelowOutputs) {
    // ab and b have outputs, so they and abc, abcd, bc and bcx below them get dead links. cd has
    // its own output.
    const DaacAutomaton a = build({"ab", "abcd", "b", "bcx", "cd"}, MatchKind::LeftmostLongest);
    for (std::string path : {"ab", "abc", "abcd", "b", "bc", "bcx", "cd"})
        EXPECT_EQ(a.units[state_of(a, path)].fail, kDaacNone) << path;
    // States with no output of their own and none above them keep links to the root.
    EXPECT_EQ(a.units[state_of(a, "a")].fail, kDaacRoot);
    EXPECT_EQ(a.units[state_of(a, "c")].fail, kDaacRoot);
}

TEST(TrieBuild, ContinuationPrefix) {
    {
        // '##' is not in this trie, so no continuation state exists, yet the kind still reads
        // Continuation.
        Trie t = trie_new();
        trie_add(t, "ab", 0);
        set_continuation_prefix(t, "##");
        const DaacAutomaton a = daac_build(std::move(t));
        EXPECT_FALSE(a.continuation.has_value());
        EXPECT_EQ(a.match_kind, MatchKind::Continuation);
    }
    Trie t = trie_new();
    trie_add(t, "##", 0);
    trie_add(t, "##a", 1);
    trie_add(t, "a", 2);
    // The Continuation kind uses the prefix '##'. Each state with an output then fails to the '##'
    // state, whose own link goes to the root so chains end.
    build_failure_links(t, MatchKind::Continuation);
    const DaacAutomaton a = daac_build(std::move(t));
    ASSERT_TRUE(a.continuation.has_value());
    EXPECT_EQ(*a.continuation, state_of(a, "##"));
    EXPECT_EQ(a.units[state_of(a, "##a")].fail, *a.continuation);
    EXPECT_EQ(a.units[state_of(a, "a")].fail, *a.continuation);
    EXPECT_EQ(a.units[*a.continuation].fail, kDaacRoot);
    EXPECT_TRUE(daac_validate(a).has_value());
}

TEST(TrieBuild, SamePatternsGiveSameBytes) {
    // 2000 patterns of 1 to 9 arbitrary bytes, so zero bytes, high bytes and repeats can occur.
    std::mt19937 rng(3);
    std::vector<std::string> patterns;
    for (int i = 0; i < 2000; ++i) {
        std::string s(1 + rng() % 9, ' ');
        for (char& c : s) c = static_cast<char>(rng() % 256);
        patterns.push_back(s);
    }
    for (MatchKind kind : {MatchKind::Standard, MatchKind::LeftmostFirst,
                           MatchKind::LeftmostLongest, MatchKind::Continuation}) {
        const DaacAutomaton a = build(patterns, kind);
        // Two builds of the same patterns must serialize to the same bytes for every kind.
        EXPECT_EQ(daac_to_bytes(a), daac_to_bytes(build(patterns, kind)));
        // Values run from 0 to 1999, inside a bound of 2000.
        EXPECT_TRUE(daac_validate(a, patterns.size()).has_value());
    }
}

TEST(TrieBuild, DuplicatePatternReportsTheLaterOne) {
    const DaacAutomaton a = build({"ab", "ab"}, MatchKind::LeftmostLongest);
    // Both records spell one state; the later one, value 1, is the one reported.
    EXPECT_EQ(leftmost(a, "ab"), (Found{{0, 2, 1}}));
}

// Placement keeps its own stack: a pattern far longer than any call stack could recurse.
TEST(TrieBuild, VeryLongPattern) {
    const std::string lng(300000, 'x');
    const DaacAutomaton a = build({lng, "x"}, MatchKind::LeftmostLongest);
    // The whole run of x matches value 0 as the longest at 0. The two extra x then match singly
    // with value 1.
    EXPECT_EQ(leftmost(a, lng + "xx"), (Found{{0, lng.size(), 0}, {lng.size(), lng.size() + 1, 1},
                                             {lng.size() + 1, lng.size() + 2, 1}}));
    EXPECT_TRUE(daac_validate(a).has_value());
}

}  // namespace
}  // namespace vorix
