// The builder against the plain one it replaced: same patterns, same serialized bytes.
#include <gtest/gtest.h>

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
