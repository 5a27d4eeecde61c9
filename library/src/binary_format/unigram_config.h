#pragma once

// merge_data of a Unigram encoder: vocab_count n, unk_id, the 256-entry byte table, n f32
// scores and n u16 token lengths (1032 + 6n bytes).

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "binary_format/error.h"
#include "encoder/tables.h"

namespace vorix {

struct UnigramConfig {
    std::uint64_t vocab_count = 0;
    TokenId unk_id = 0;
    ByteTable byte_table = empty_byte_table();
    std::vector<float> scores;
    std::vector<std::uint16_t> token_lengths;
};

inline constexpr std::size_t kUnigramConfigFixedSize = 1032;

// Exactly vocab_count scores and lengths; bytes after them are ignored.
std::expected<UnigramConfig, BinaryFormatError> read_unigram_config(
    std::span<const std::uint8_t> bytes);

// The count and both lists in full; refuses a count beyond 32 bits.
std::expected<std::vector<std::uint8_t>, BinaryFormatError> write_unigram_config(
    const UnigramConfig& config);

}  // namespace vorix
