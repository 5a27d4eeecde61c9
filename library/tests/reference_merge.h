#pragma once

// Merge replay exactly as the merge rule reads, for tests and benchmarks: every pass looks up
// every adjacent pair and applies the lowest rank, leftmost on ties. No word map, no run table.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "encoder/simple.h"

namespace vorix::testing {

// Appends the ids of `piece` to `out`; bytes without a single-byte token are dropped.
inline void reference_merge_into(const SimpleEncoder& enc, std::string_view piece,
                                 std::vector<TokenId>& out) {
    const std::size_t first = out.size();
    for (char c : piece) {
        const TokenId id = enc.byte_table[static_cast<unsigned char>(c)];
        if (id != kNoToken) out.push_back(id);
    }
    TokenId* ids = out.data() + first;
    std::size_t m = out.size() - first;
    while (m >= 2) {
        std::uint32_t best = 0xFFFFFFFFu;
        std::size_t at = 0;
        TokenId merged = 0;
        for (std::size_t k = 0; k + 1 < m; ++k) {
            auto it = enc.merge_map.find(pair_key(ids[k], ids[k + 1]));
            if (it != enc.merge_map.end() && it->second.rank < best) {
                best = it->second.rank;
                at = k;
                merged = it->second.merged;
            }
        }
        if (best == 0xFFFFFFFFu) break;
        ids[at] = merged;
        for (std::size_t k = at + 1; k + 1 < m; ++k) ids[k] = ids[k + 1];
        --m;
    }
    out.resize(first + m);
}

inline std::vector<TokenId> reference_merge(const SimpleEncoder& enc, std::string_view piece) {
    std::vector<TokenId> out;
    reference_merge_into(enc, piece, out);
    return out;
}

}  // namespace vorix::testing
