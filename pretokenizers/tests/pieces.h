/*
 * Test helper that collects, as owned strings, every piece a scanner kind yields for a text.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/iter.h"

namespace vorix::testing {

inline std::vector<std::string> pieces_of(PreTokenizerKind kind, std::string_view text) {
    std::vector<std::string> out;
    PreTokenIter iter = make_pre_token_iter(kind, text);
    std::string_view piece;
    while (next_piece(iter, piece)) out.emplace_back(piece);
    return out;
}

}  // namespace vorix::testing
