#pragma once

// prefix_data of the backtracking encoder: its next-prefix table, one u32 per token.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "binary_format/error.h"

namespace vorix {

std::expected<std::vector<std::uint32_t>, BinaryFormatError> read_prefix_data(
    std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> write_u32_list(const std::vector<std::uint32_t>& values);

}  // namespace vorix
