#pragma once

// Pieces that repeat one whitespace byte (the indentation and blank lines of code) are the long
// pieces of ordinary text: too long for the word map, and the costliest for either BPE encoder.
// A table built with the encoder itself when it is made holds the ids of every such run up to
// kMaxLen bytes, so that the encoder answers them with one scan and one copy.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/token_id.h"
#include "encoder/word_map.h"

namespace vorix {

struct RunTable {
    static constexpr std::size_t kMinLen = kWordMapMaxLen + 1;  // shorter: whole-piece lookup
    static constexpr std::size_t kMaxLen = 64;
    static constexpr std::size_t kLengths = kMaxLen - kMinLen + 1;
    static constexpr std::array<unsigned char, 3> kBytes = {' ', '\t', '\n'};

    // The ids of run r (byte kBytes[r / kLengths], length kMinLen + r % kLengths) are
    // ids[starts[r], starts[r + 1]). Empty when not built.
    std::vector<std::uint32_t> starts;
    std::vector<TokenId> ids;
};

// `encode(piece, out)` appends the ids of a piece; it is called for every run of the table.
template <class Encode>
RunTable build_run_table(const Encode& encode) {
    RunTable table;
    std::vector<std::uint32_t> starts;
    std::vector<TokenId> ids;
    starts.reserve(RunTable::kBytes.size() * RunTable::kLengths + 1);
    for (unsigned char b : RunTable::kBytes) {
        for (std::size_t len = RunTable::kMinLen; len <= RunTable::kMaxLen; ++len) {
            starts.push_back(static_cast<std::uint32_t>(ids.size()));
            encode(std::string_view(std::string(len, static_cast<char>(b))), ids);
        }
    }
    starts.push_back(static_cast<std::uint32_t>(ids.size()));
    table.starts = std::move(starts);
    table.ids = std::move(ids);
    return table;
}

// Builds `runs` anew with an encoder that may consult `runs` itself: the table is emptied first,
// so that every run is encoded by the encoder's own rules.
template <class Encode>
void rebuild_run_table(RunTable& runs, const Encode& encode) {
    runs = RunTable{};
    runs = build_run_table(encode);
}

// Appends the ids of `piece` when it is a run the table holds; false otherwise.
bool run_table_lookup(const RunTable& table, std::string_view piece, std::vector<TokenId>& out);

}  // namespace vorix
