#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "tokenizer/tokenizer.h"

namespace vorix {

// Raw stretches from this many bytes on are shared among the worker threads.
inline constexpr std::size_t kLongTextThreshold = 10000;

// Encodes the stretch on several threads with the ids of one thread: under split patterns by
// encode_regex_long_text_into, under the built-in scanners by cutting it where space_cut_chunks
// finds that no piece can cross and encoding every chunk on its own. Returns false, having done
// nothing, when the stretch is not shared.
bool encode_long_text_into(const Tokenizer& tokenizer, std::string_view stretch,
                           std::vector<TokenId>& out);

}  // namespace vorix
