#pragma once

#include <cstdint>

namespace vorix {

using TokenId = std::uint32_t;

// Marks "no token" in byte tables, prefix tables and the binary file's pad id.
inline constexpr TokenId kNoToken = 0xFFFFFFFFu;

}  // namespace vorix
