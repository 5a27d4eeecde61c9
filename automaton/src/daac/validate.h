#pragma once

#include <cstdint>
#include <expected>

#include "daac/daac.h"

namespace vorix {

// Why an automaton read from bytes (or handed in from a file) was refused.
enum class DaacError : std::uint8_t {
    Truncated,         // the buffer ends before the sizes it announces
    BadMatchKind,      // match kind 4 or above
    MissingRoot,       // fewer than two units, or unit 0 / the root not as built
    LinkOutOfRange,    // a base, check, fail, output, next or continuation outside the arrays
    FailCycle,         // a failure chain that never reaches the root or a dead link
    OutputCycle,       // an output chain that never ends
    BadPatternLength,  // a reported pattern of length 0 or longer than the depth of its state
    ValueOutOfRange,   // a pattern value at or above the value limit
};

const char* daac_error_text(DaacError error);

// No limit on pattern values.
inline constexpr std::uint64_t kNoValueLimit = std::uint64_t{1} << 32;

// Checks that no search over any text can read outside the arrays or run forever, and that the
// reported matches make sense: unit 0 reserved and unit 1 the root; every base, check, fail,
// output, next and continuation in range; failure and output chains that end; every pattern
// reported in a state at least 1 byte long and no longer than the state's depth; every pattern
// value below `value_limit`. Linear in the size of the automaton.
std::expected<void, DaacError> daac_validate(const DaacAutomaton& automaton,
                                             std::uint64_t value_limit = kNoValueLimit);

}  // namespace vorix
