#pragma once

#include <string_view>
#include <vector>

#include "common/token_id.h"
#include "encoder/backtracking.h"

namespace vorix {

// Long pieces: cut into about (length / hardware threads) byte chunks just before a space or a
// line feed (hard cuts where a window has neither), each chunk encoded alone on its own scoped
// thread, the ids joined in chunk order. Ids next to a cut can differ from encoding the piece
// whole and depend on the thread count. With one chunk no thread is started.
void encode_backtracking_long_into(const BacktrackingEncoder& encoder, std::string_view piece,
                                   std::vector<TokenId>& out);

// One id list per chunk, in chunk order; one scoped thread per chunk.
std::vector<std::vector<TokenId>> parallel_encode_backtracking(
    const std::vector<std::string_view>& chunks, const BacktrackingEncoder& encoder);

// A worker's job: the core over one chunk.
std::vector<TokenId> encode_backtracking_chunk(const BacktrackingEncoder& encoder,
                                               std::string_view chunk);

}  // namespace vorix
