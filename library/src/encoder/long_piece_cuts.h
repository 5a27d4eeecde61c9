#pragma once

// Where the long-piece path cuts a piece. A cut only decides how the work is shared: the join
// check of backtracking_parallel.h repairs a cut that falls inside one of the piece's own tokens.
// A good cut is one where two of the piece's tokens meet, so that the repair has nothing to do.
//
// Inside text that repeats a short period (a run of one character, "-=-=", ...) the tokens are
// laid from the start of the repetition, so a cut there must keep the phase of the tokens before
// it: it is placed at the start of the repetition plus a whole number of token periods, as a
// sample encoding of the repetition's start shows them. Elsewhere the tokens of two encodings
// meet again within a few tokens, and a cut just before a space or a line feed (where tokens that
// begin with a space start) is as good as any.

#include <cstddef>
#include <string_view>
#include <vector>

#include "encoder/backtracking.h"

namespace vorix {

// Ascending positions strictly inside the piece, at most parts - 1 of them, each near a multiple
// of piece.size() / parts. Each cut is found on its own (on the worker threads).
std::vector<std::size_t> long_piece_cuts(const BacktrackingEncoder& encoder,
                                         std::string_view piece, std::size_t parts);

}  // namespace vorix
