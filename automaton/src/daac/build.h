#pragma once

#include "daac/daac.h"
#include "trie.h"

namespace vorix {

// Lays the finished trie out into the double array and consumes it. Deterministic: the same
// trie gives the same units, byte for byte (the binary tokenizer file stores this layout).
// Placement is depth first with an explicit stack, so a very long pattern cannot exhaust the
// call stack. Throws std::bad_alloc when the array would need more than 2^32 - 1 units.
DaacAutomaton daac_build(Trie&& trie);

}  // namespace vorix
