#pragma once

#include <cstdint>
#include <optional>

#include "common/token_id.h"

namespace vorix {

// Shared by padding and truncation. `left` pads before / truncates from the start.
enum class Direction : std::uint8_t { Left = 0, Right = 1 };

enum class PaddingStrategyKind : std::uint8_t { BatchLongest = 0, Fixed = 1 };

struct PaddingStrategy {
    PaddingStrategyKind kind = PaddingStrategyKind::BatchLongest;
    std::uint64_t length = 0;  // Fixed only
};

struct PaddingParams {
    PaddingStrategy strategy;
    std::optional<std::uint64_t> pad_to_multiple_of;  // absent or 0: no rounding
    TokenId pad_id = 0;
    Direction direction = Direction::Right;
    std::uint8_t pad_type_id = 0;
};

enum class TruncationStrategy : std::uint8_t { LongestFirst = 0, OnlyFirst = 1, OnlySecond = 2 };

struct TruncationParams {
    std::uint64_t max_length = 0;
    std::uint64_t stride = 0;  // reported only; no encoding reads it
    TruncationStrategy strategy = TruncationStrategy::LongestFirst;
    Direction direction = Direction::Right;
};

}  // namespace vorix
