#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "daac/daac.h"

namespace vorix {

// Every match of every pattern over a text (Standard automata), in order of end position; at
// one end position the state's own pattern first, then the chain of shorter ones. The iterator
// borrows the automaton and the text.
struct DaacOverlappingIter {
    const DaacAutomaton* automaton = nullptr;
    std::string_view text;
    std::size_t pos = 0;  // bytes consumed
    std::uint32_t state = kDaacRoot;
    std::uint32_t pending = kDaacNone;  // next pattern of the current chain
    std::size_t chain_left = 0;         // reports left at this end position (bounds a chain)
};

inline DaacOverlappingIter daac_overlapping(const DaacAutomaton& automaton,
                                            std::string_view text) {
    return DaacOverlappingIter{&automaton, text};
}

// The next match, or nothing when the text is used up.
std::optional<DaacMatch> daac_next_overlapping(DaacOverlappingIter& it);

}  // namespace vorix
