#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/token_id.h"

namespace vorix {

using Offset = std::pair<std::uint64_t, std::uint64_t>;

// ids, attention_mask and type_ids have one length; offsets is empty or of that length too.
struct Encoding {
    std::vector<TokenId> ids;
    std::vector<std::uint8_t> attention_mask;
    std::vector<std::uint8_t> type_ids;
    std::vector<Offset> offsets;
};

}  // namespace vorix
