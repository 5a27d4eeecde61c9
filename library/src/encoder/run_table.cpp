/*
 * Answers a piece from the prebuilt run table when it is one repeated whitespace byte of a stored
 * length.
 */
#include "encoder/run_table.h"

#include <cstring>

namespace vorix {

bool run_table_lookup(const RunTable& table, std::string_view piece, std::vector<TokenId>& out) {
    const std::size_t n = piece.size();
    if (n < RunTable::kMinLen || n > RunTable::kMaxLen || table.starts.empty()) return false;
    const auto b = static_cast<unsigned char>(piece[0]);
    std::size_t which = 0;
    while (which < RunTable::kBytes.size() && RunTable::kBytes[which] != b) ++which;
    if (which == RunTable::kBytes.size()) return false;
    // Eight bytes at a time; the last load overlaps the one before it.
    const std::uint64_t pattern = 0x0101010101010101ull * b;
    for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t word;
        // For n = 20 the loads start at 0, 8 and 12, the last rereading bytes 12 to 15.
        std::memcpy(&word, piece.data() + (i + 8 <= n ? i : n - 8), 8);
        if (word != pattern) return false;
    }
    // Runs are stored byte-major: the space runs first, then tabs, then newlines, each by
    // ascending length.
    const std::size_t r = which * RunTable::kLengths + (n - RunTable::kMinLen);
    const TokenId* ids = table.ids.data();
    out.insert(out.end(), ids + table.starts[r], ids + table.starts[r + 1]);
    return true;
}

}  // namespace vorix
