/*
 * Checks the byte form of the automaton: writing and reading back gives an equal automaton and
 * identical bytes, and fields sit at fixed little-endian offsets. Bytes past the automaton come
 * back unread. Every buffer shorter than the full form is refused as truncated. Damaged automata
 * whose lengths are still right are refused with a specific error each. Odd but harmless content
 * is accepted: a deeper failure link whose chain still ends, or anything in a unit that no state
 * reaches.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "daac/build.h"
#include "daac/serialize.h"
#include "daac/validate.h"
#include "build_patterns.h"
#include "trie.h"

namespace vorix {
namespace {

using testing::build;

// Four patterns that share prefixes and suffixes, so the automaton has real failure links and
// output chains.
const std::vector<std::string> kHers = {"he", "she", "his", "hers"};

TEST(DaacBytes, RoundTripIsIdentical) {
    for (MatchKind kind : {MatchKind::Standard, MatchKind::LeftmostLongest}) {
        const DaacAutomaton a = build(kHers, kind);
        const std::vector<std::uint8_t> bytes = daac_to_bytes(a);
        // Besides 16 bytes a unit and 12 a pattern, the form holds 13 fixed bytes. These are 4 for
        // the unit count, 4 for the pattern count, 1 for the match kind and 4 for the
        // continuation, as the next test's offsets show.
        ASSERT_EQ(bytes.size(), 13 + 16 * a.units.size() + 12 * a.patterns.size());
        // The second argument bounds pattern values; the values 0 to 3 fit a bound of 4.
        auto read = daac_from_bytes(bytes, kHers.size());
        ASSERT_TRUE(read.has_value()) << daac_error_text(read.error());
        EXPECT_EQ(read->automaton, a);
        EXPECT_TRUE(read->rest.empty());
        // Neither of these kinds sets a continuation state, so it must read back empty rather than
        // as some unit number.
        EXPECT_FALSE(read->automaton.continuation.has_value());
        EXPECT_EQ(daac_to_bytes(read->automaton), bytes);
    }
    // A Continuation automaton whose prefix '##' exists, so the continuation field holds a unit
    // number that must survive the round trip. It is read without a value bound.
    Trie t = trie_new();
    trie_add(t, "##", 0);
    trie_add(t, "##x", 1);
    set_continuation_prefix(t, "##");
    const DaacAutomaton c = daac_build(std::move(t));
    auto read = daac_from_bytes(daac_to_bytes(c));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->automaton, c);
}

TEST(DaacBytes, LayoutOfTheHeaderFields) {
    const DaacAutomaton a = build({"a"}, MatchKind::LeftmostLongest);
    const std::vector<std::uint8_t> b = daac_to_bytes(a);
    // Reads a little-endian 32-bit word; the top byte is widened first so the shift by 24 does not
    // land in an int's sign bit.
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                          static_cast<std::uint32_t>(b[at + 3]) << 24);
    };
    // One pattern 'a' grows the array to 512 units. Units start at offset 4, 16 bytes each, with
    // base and then check.
    EXPECT_EQ(u32(0), 512u);
    // 0x63 is 2 ^ 0x61, so the byte 'a' leads from the root to unit 2.
    EXPECT_EQ(u32(4 + 16 * 1), 0x63u);       // root base
    EXPECT_EQ(u32(4 + 16 * 1 + 4), 0xFFFFFFFFu);  // root check
    EXPECT_EQ(u32(4 + 16 * 512), 1u);        // M
    // After the single 12-byte pattern record comes the match kind as one byte.
    EXPECT_EQ(b[8 + 16 * 512 + 12], 2u);     // match kind
    // Last comes the continuation, all ones because LeftmostLongest sets none. It ends the form at
    // 13 + 16 * 512 + 12 bytes.
    EXPECT_EQ(u32(9 + 16 * 512 + 12), 0xFFFFFFFFu);
}

TEST(DaacBytes, TrailingBytesAreReturnedUnread) {
    std::vector<std::uint8_t> bytes = daac_to_bytes(build(kHers, MatchKind::LeftmostLongest));
    bytes.push_back(0xAB);
    bytes.push_back(0xCD);
    auto read = daac_from_bytes(bytes);
    ASSERT_TRUE(read.has_value());
    // Both extra bytes come back, in order, as the unread remainder.
    ASSERT_EQ(read->rest.size(), 2u);
    EXPECT_EQ(read->rest[0], 0xAB);
    // The remainder points into the caller's buffer, exactly two bytes before its end.
    EXPECT_EQ(read->rest.data(), bytes.data() + bytes.size() - 2);
}

TEST(DaacBytes, ShortBuffersAreTruncated) {
    const std::vector<std::uint8_t> bytes = daac_to_bytes(build(kHers, MatchKind::Standard));
    // Every cut, from empty to one byte short, must be refused as truncated rather than misread as
    // a smaller automaton.
    for (std::size_t len = 0; len < bytes.size(); ++len) {
        auto read = daac_from_bytes(std::span(bytes.data(), len));
        ASSERT_FALSE(read.has_value()) << len;
        EXPECT_EQ(read.error(), DaacError::Truncated) << len;
    }
    // Counts near 2^32 must not wrap the size computation.
    std::vector<std::uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    // These 8 bytes claim 0xFFFFFFFF units. Sixteen times that is 0xFFFFFFF0 in 32-bit arithmetic,
    // but really about 64 GiB, far more than 8 bytes.
    EXPECT_EQ(daac_from_bytes(huge).error(), DaacError::Truncated);
}

// Damage that keeps the lengths right: each must be refused, never crash or loop.
TEST(DaacBytes, DamagedAutomataAreRefused) {
    const DaacAutomaton good = build(kHers, MatchKind::Standard);
    // Follows transitions from the root to a named state's unit, so the damage can aim at h, he
    // and she.
    auto state = [&](std::string_view path) {
        std::uint32_t s = kDaacRoot;
        for (char ch : path) s = daac_transition(good, s, static_cast<unsigned char>(ch));
        return s;
    };
    const std::uint32_t h = state("h"), he = state("he"), she = state("she");
    // The first unit past the reserved unit and the root with a check of 0 is free. It gives a
    // link target that is in range yet no state.
    const std::uint32_t free_unit = [&] {
        for (std::uint32_t u = 2;; ++u)
            if (good.units[u].check == 0) return u;
    }();
    // Each case names the damage and applies it to a copy of the good automaton. It also gives the
    // one error the reader must report.
    struct Case {
        const char* what;
        std::function<void(DaacAutomaton&)> damage;
        DaacError error;
    } cases[] = {
        {"kind", [](DaacAutomaton& a) { a.match_kind = static_cast<MatchKind>(4); },
         DaacError::BadMatchKind},
        {"one unit", [](DaacAutomaton& a) { a.units.resize(1); }, DaacError::MissingRoot},
        {"reserved unit used", [](DaacAutomaton& a) { a.units[0].check = 1; },
         DaacError::MissingRoot},
        {"root with a parent", [&](DaacAutomaton& a) { a.units[1].check = h; },
         DaacError::MissingRoot},
        {"check", [&](DaacAutomaton& a) { a.units[h].check = 0x7FFFFFFF; },
         DaacError::LinkOutOfRange},
        {"base", [&](DaacAutomaton& a) { a.units[h].base = 0x7FFFFFFF; },
         DaacError::LinkOutOfRange},
        {"fail", [&](DaacAutomaton& a) { a.units[he].fail = 0x7FFFFFFF; },
         DaacError::LinkOutOfRange},
        {"fail to a free unit", [&](DaacAutomaton& a) { a.units[he].fail = free_unit; },
         DaacError::LinkOutOfRange},
        {"output", [&](DaacAutomaton& a) { a.units[he].output = 4; },
         DaacError::LinkOutOfRange},
        {"next", [](DaacAutomaton& a) { a.patterns[1].next = 9; }, DaacError::LinkOutOfRange},
        {"continuation", [&](DaacAutomaton& a) { a.continuation = free_unit; },
         DaacError::LinkOutOfRange},
        {"fail cycle", [&](DaacAutomaton& a) { a.units[he].fail = she; a.units[she].fail = he; },
         DaacError::FailCycle},
        {"output cycle", [](DaacAutomaton& a) { a.patterns[0].next = 1; },
         DaacError::OutputCycle},
        {"output self loop", [](DaacAutomaton& a) { a.patterns[3].next = 3; },
         DaacError::OutputCycle},
        {"empty pattern", [](DaacAutomaton& a) { a.patterns[0].len = 0; },
         DaacError::BadPatternLength},
        {"pattern longer than its state", [](DaacAutomaton& a) { a.patterns[0].len = 3; },
         DaacError::BadPatternLength},
        {"value", [](DaacAutomaton& a) { a.patterns[2].value = 4; },
         DaacError::ValueOutOfRange},
    };
    // The damage is serialized as is, so the lengths stay consistent and the reader must find each
    // fault from the contents. With he failing to she and she to he, neither chain reaches the
    // root. Pattern 1 ('she') already chains to pattern 0, so pointing pattern 0's next at 1
    // closes a two-record loop.
    for (const Case& c : cases) {
        DaacAutomaton bad = good;
        c.damage(bad);
        const std::vector<std::uint8_t> bytes = daac_to_bytes(bad);
        // A bound of 4 matches the four patterns, which is why value 4 and output index 4 are both
        // out of range.
        auto read = daac_from_bytes(bytes, 4);
        ASSERT_FALSE(read.has_value()) << c.what;
        EXPECT_EQ(read.error(), c.error) << c.what << ": " << daac_error_text(read.error());
    }
    // The undamaged automaton passes the same read, so each refusal above comes from its damage
    // alone.
    EXPECT_TRUE(daac_from_bytes(daac_to_bytes(good), 4).has_value());
}

// A failure link to a deeper state is no builder's, but its chain still ends: accepted.
TEST(DaacBytes, AcyclicDeeperFailureLinkIsAccepted) {
    DaacAutomaton a = build(kHers, MatchKind::Standard);
    auto state = [&](std::string_view path) {
        std::uint32_t s = kDaacRoot;
        for (char ch : path) s = daac_transition(a, s, static_cast<unsigned char>(ch));
        return s;
    };
    a.units[state("h")].fail = state("she");  // she -> he -> root
    // The reader requires only that the chain from h ends at the root, not that each link goes to
    // a shallower state.
    EXPECT_TRUE(daac_from_bytes(daac_to_bytes(a), 4).has_value());
}

// Units that no state reaches may hold anything a search never reads.
TEST(DaacBytes, UnreachableUnitsAreIgnored) {
    DaacAutomaton a = build(kHers, MatchKind::LeftmostLongest);
    // Turns the first free unit into one that names itself as parent. No state's transition leads
    // there, so the read must not fail on it.
    for (std::uint32_t u = 2; u < a.units.size(); ++u) {
        if (a.units[u].check != 0) continue;
        a.units[u] = DaacUnit{0, u, kDaacNone, kDaacNone};  // its own parent: not a state
        break;
    }
    EXPECT_TRUE(daac_from_bytes(daac_to_bytes(a)).has_value());
}

}  // namespace
}  // namespace vorix
