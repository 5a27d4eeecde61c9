// The builder against the plain one it replaced: same patterns, same serialized bytes.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "build_patterns.h"
#include "daac/serialize.h"
#include "reference_builder.h"

namespace vorix {
namespace {

DaacAutomaton build_reference(const std::vector<std::string>& patterns, MatchKind kind) {
    reference::Trie t = reference::trie_new();
    for (std::size_t i = 0; i < patterns.size(); ++i)
        reference::trie_add(t, patterns[i], static_cast<std::uint32_t>(i));
    reference::build_failure_links(t, kind);
    return reference::daac_build(std::move(t));
}

// Patterns over a small alphabet (long shared prefixes, dense sibling groups, duplicates) or
// over all bytes (zero bytes, which sort like the end of a shorter pattern's head).
std::vector<std::string> random_patterns(std::mt19937& rng, std::size_t count, int alphabet,
                                         std::size_t max_len) {
    std::vector<std::string> patterns;
    for (std::size_t i = 0; i < count; ++i) {
        std::string s(1 + rng() % max_len, ' ');
        for (char& c : s) c = static_cast<char>(alphabet == 256 ? rng() % 256 : 'a' + rng() % alphabet);
        if (!patterns.empty() && rng() % 4 == 0) {
            // Extend or repeat an earlier pattern.
            s = patterns[rng() % patterns.size()] + (rng() % 2 ? s : "");
        }
        patterns.push_back(s);
    }
    return patterns;
}

TEST(TrieLayout, SameBytesAsThePlainBuilder) {
    std::mt19937 rng(11);
    struct Case {
        std::size_t count;
        int alphabet;
        std::size_t max_len;
    };
    const Case cases[] = {{0, 2, 1},      {1, 256, 3},    {50, 2, 12},   {400, 3, 20},
                          {3000, 256, 6}, {3000, 26, 10}, {5000, 256, 2}, {2000, 256, 24}};
    for (const Case& c : cases) {
        const std::vector<std::string> patterns =
            random_patterns(rng, c.count, c.alphabet, c.max_len);
        for (MatchKind kind : {MatchKind::Standard, MatchKind::LeftmostFirst,
                               MatchKind::LeftmostLongest, MatchKind::Continuation}) {
            EXPECT_EQ(daac_to_bytes(testing::build(patterns, kind)),
                      daac_to_bytes(build_reference(patterns, kind)))
                << c.count << " patterns, alphabet " << c.alphabet << ", kind "
                << static_cast<int>(kind);
        }
    }
}

TEST(TrieLayout, ZeroBytesAndPrefixesSortAsBytes) {
    const std::vector<std::string> patterns = {
        std::string("a\0", 2), "a", std::string("a\0\0\0\0\0\0\0\0", 9), "abcdefgh",
        "abcdefghi", "abcdefgh", std::string("\xff\xfe", 2), "##", "##a", "", "a"};
    for (MatchKind kind : {MatchKind::Standard, MatchKind::LeftmostFirst,
                           MatchKind::LeftmostLongest, MatchKind::Continuation}) {
        EXPECT_EQ(daac_to_bytes(testing::build(patterns, kind)),
                  daac_to_bytes(build_reference(patterns, kind)))
            << static_cast<int>(kind);
    }
}

// Inner nodes whose sibling groups leave holes that later groups cannot use: every node has
// the same ten children (numbered patterns), or its own random set of many (stems with random
// last bytes). The search skips such holes by block; the units must be those of the plain walk.
std::vector<std::string> numbered(std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back("p" + std::to_string(i));
    return out;
}

std::vector<std::string> stems(std::mt19937& rng, std::size_t count, unsigned fan) {
    std::vector<std::string> out;
    for (std::size_t stem = 0; out.size() < count; ++stem) {
        const std::string head = {static_cast<char>('a' + stem % 26),
                                  static_cast<char>('a' + stem / 26 % 26)};
        for (unsigned i = 0; i < fan && out.size() < count; ++i)
            out.push_back(head + static_cast<char>(rng() % 256));
    }
    return out;
}

TEST(TrieLayout, HolesThatFitNothingGiveThePlainLayout) {
    std::mt19937 rng(3);
    const std::vector<std::vector<std::string>> sets = {
        numbered(20'000), stems(rng, 12'000, 40), stems(rng, 12'000, 7), stems(rng, 8'000, 120)};
    for (const auto& patterns : sets) {
        for (MatchKind kind : {MatchKind::Standard, MatchKind::LeftmostLongest}) {
            EXPECT_EQ(daac_to_bytes(testing::build(patterns, kind)),
                      daac_to_bytes(build_reference(patterns, kind)))
                << patterns.size() << " patterns, kind " << static_cast<int>(kind);
        }
    }
}

// A million numbered patterns (the plain walk over their holes takes minutes) build, and every
// pattern is found.
TEST(TrieLayout, AMillionNumberedPatternsBuild) {
    constexpr std::size_t kCount = 1'000'000;
    const std::vector<std::string> patterns = numbered(kCount);
    const DaacAutomaton a = testing::build(patterns, MatchKind::LeftmostLongest);
    for (std::size_t i = 0; i < kCount; i += 997) {
        EXPECT_EQ(daac_find_prefix(a, patterns[i]), std::optional<std::uint32_t>(i)) << i;
    }
}

// The states handed out with the layout are those that walking each pattern finds.
TEST(TrieLayout, PatternStatesAreThoseTheWalkFinds) {
    std::mt19937 rng(5);
    std::vector<std::string> patterns = random_patterns(rng, 3000, 4, 9);
    patterns.push_back(patterns[7]);  // a repeated pattern: both records spell one state
    for (MatchKind kind : {MatchKind::Standard, MatchKind::LeftmostLongest}) {
        auto make_trie = [&] {
            Trie t = trie_new();
            for (std::size_t i = 0; i < patterns.size(); ++i) {
                if (i % 10 == 3) {  // a record that no state reports
                    t.patterns.push_back(DaacPattern{static_cast<std::uint32_t>(i), 1, kDaacNone});
                    continue;
                }
                trie_add(t, patterns[i], static_cast<std::uint32_t>(i));
            }
            build_failure_links(t, kind);
            return t;
        };
        DaacPatternStates states;
        const DaacAutomaton a = daac_build(make_trie(), states);
        EXPECT_EQ(daac_to_bytes(a), daac_to_bytes(daac_build(make_trie())));
        ASSERT_EQ(states.state.size(), patterns.size());
        ASSERT_EQ(states.prefix_output.size(), patterns.size());
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (i % 10 == 3) {
                EXPECT_EQ(states.state[i], kDaacNone) << i;
                continue;
            }
            std::uint32_t s = kDaacRoot;
            for (const char ch : patterns[i])
                s = daac_transition(a, s, static_cast<unsigned char>(ch));
            EXPECT_EQ(states.state[i], s) << i;
            const std::string_view shorter(patterns[i].data(), patterns[i].size() - 1);
            EXPECT_EQ(states.prefix_output[i], daac_longest_prefix(a, shorter)) << i;
        }
    }
}

}  // namespace
}  // namespace vorix
