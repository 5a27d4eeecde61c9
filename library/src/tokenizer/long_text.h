#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "tokenizer/tokenizer.h"

namespace vorix {

// Raw stretches from this many bytes on are cut at spaces and encoded on scoped threads.
inline constexpr std::size_t kLongTextThreshold = 10000;

// Cuts the stretch into about thread_count chunks (space_cut_chunks; with a custom pattern
// long_text_chunks) and encodes every chunk on its own thread. Returns false, having done
// nothing, when that gives fewer than two chunks.
bool encode_long_text_into(const Tokenizer& tokenizer, std::string_view stretch,
                           std::vector<TokenId>& out);

// The chunks of a stretch for a given thread count, each ending just before the last space of
// its window (a window without one is cut at a character boundary).
std::vector<std::string_view> long_text_chunks(std::string_view stretch, std::uint64_t threads);

}  // namespace vorix
