#pragma once

#include <cstdint>
#include <vector>

#include "tokenizer/encoding.h"
#include "tokenizer/settings.h"

namespace vorix {

// The steps every encode ends with: truncate, build the Encoding, pad.

// max_length less the special tokens about to be added; 0 when those alone reach max_length.
std::uint64_t truncation_target(std::uint64_t max_length, std::uint64_t special_tokens);

void truncate_single(std::vector<TokenId>& ids, std::uint64_t target, Direction direction);

void truncate_pair(std::vector<TokenId>& first, std::vector<TokenId>& second,
                   std::uint64_t target, TruncationStrategy strategy, Direction direction);

Encoding encoding_from_ids(std::vector<TokenId> ids);
Encoding encoding_from_ids_and_offsets(std::vector<TokenId> ids, std::vector<Offset> offsets);
Encoding encoding_from_pair_ids(std::vector<TokenId> ids, std::vector<std::uint8_t> type_ids);

// Pads up to `target` entries; never shortens. Throws std::bad_alloc for a target that cannot
// be allocated.
void pad_encoding(Encoding& encoding, std::uint64_t target, const PaddingParams& params);

// The batch target: the fixed length or the longest, raised to the next multiple when asked.
// Saturates rather than wraps.
std::uint64_t batch_padding_target(const PaddingParams& params, std::uint64_t longest);

}  // namespace vorix
