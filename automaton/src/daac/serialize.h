#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "daac/daac.h"
#include "daac/validate.h"

namespace vorix {

// Serialized form, little-endian: N (u32), N units of base, check, fail, output (u32 each),
// M (u32), M patterns of value, len, next (u32 each), the match kind (u8), the continuation
// state (u32, 0xFFFFFFFF for none). 13 + 16N + 12M bytes; free units are written too.
std::vector<std::uint8_t> daac_to_bytes(const DaacAutomaton& automaton);

// Appends the serialized form to `out`.
void daac_append_bytes(const DaacAutomaton& automaton, std::vector<std::uint8_t>& out);

struct DaacRead {
    DaacAutomaton automaton;
    std::span<const std::uint8_t> rest;  // the bytes after the automaton, unread
};

// Reads an automaton back. The bytes may be damaged or hostile: besides the lengths, the
// result passes daac_validate with `value_limit` (pass the vocabulary size), so no later
// search can read outside it or loop forever. A bad buffer is an error value.
std::expected<DaacRead, DaacError> daac_from_bytes(std::span<const std::uint8_t> bytes,
                                                   std::uint64_t value_limit = kNoValueLimit);

// The reading of daac_from_bytes without its daac_validate: for a caller that runs that check
// itself (beside other work) and uses the automaton for no search before it passes.
std::expected<DaacRead, DaacError> daac_read_unchecked(std::span<const std::uint8_t> bytes);

}  // namespace vorix
