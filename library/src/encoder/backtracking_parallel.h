#pragma once

// Long pieces on several threads, with the ids of one call of the core over the whole piece.
//
// Why joining is exact: the core's ids for a text are a sequence of the automaton's tokens that
// spells the text and in which every two neighbours pass the pair test, and byte-pair encoding
// admits only one such sequence for a text (a pair passes exactly when byte-pair encoding of the
// two tokens' bytes gives them back; a sequence whose every pair does so is the encoding of its
// text). So any sequence built from pieces of the core's outputs that spells the piece and passes
// the pair test at every join is the one-call result. Chunks are encoded on their own; where the
// last token before a join and the first after it fail the test, a window around the join is
// encoded again, from a token boundary before it to a point after it, and kept from where its
// boundaries meet those of the chunk's encoding with a passing pair; the window widens until that
// happens or it reaches the chunk's end (that stretch then costs one thread). A chunk whose
// encoding does not spell it (a byte without a token) sends the piece to one call.

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/token_id.h"
#include "encoder/backtracking.h"

namespace vorix {

// Long pieces cut into about as many chunks as hardware threads (none shorter than
// kLongPieceChunkBytes) at long_piece_cuts, then encoded and joined as above. Appends to `out`.
void encode_backtracking_long_into(const BacktrackingEncoder& encoder, std::string_view piece,
                                   std::vector<TokenId>& out);

inline constexpr std::size_t kLongPieceChunkBytes = 4096;

// The same for given cuts (ascending, strictly inside the piece): the chunks between them are
// encoded on the worker threads and joined. Appends to `out`.
void encode_backtracking_cut_into(const BacktrackingEncoder& encoder, std::string_view piece,
                                  const std::vector<std::size_t>& cuts, std::vector<TokenId>& out);

}  // namespace vorix
