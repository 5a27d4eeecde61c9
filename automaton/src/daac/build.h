#pragma once

#include <cstdint>
#include <vector>

#include "daac/daac.h"
#include "trie.h"

namespace vorix {

// Lays the finished trie out into the double array and consumes it. Deterministic: the same
// trie gives the same units, byte for byte (the binary tokenizer file stores this layout).
// Placement is depth first with an explicit stack, so a very long pattern cannot exhaust the
// call stack. Throws std::bad_alloc when the array would need more than 2^32 - 1 units.
DaacAutomaton daac_build(Trie&& trie);

// What the layout knows of every pattern, for callers that would otherwise walk each pattern
// through the finished automaton again. One entry per pattern index.
struct DaacPatternStates {
    // The state that the pattern's bytes spell (whether or not it reports that pattern: of equal
    // patterns it reports the later), or kDaacNone for a record that trie_add did not add.
    std::vector<std::uint32_t> state;
    // The output of the deepest state strictly between the root and `state`: what
    // daac_longest_prefix gives for the pattern without its last byte. kDaacNone when there is
    // none, and for patterns without a state.
    std::vector<std::uint32_t> prefix_output;
};

// daac_build, also filling `states`; the automaton is the same.
DaacAutomaton daac_build(Trie&& trie, DaacPatternStates& states);

}  // namespace vorix
