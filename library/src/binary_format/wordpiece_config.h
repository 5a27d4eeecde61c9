#pragma once

// merge_data of a WordPiece encoder: unk_id, the continuing-subword prefix (u32 length, bytes)
// and max_input_chars_per_word.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "binary_format/error.h"
#include "common/token_id.h"

namespace vorix {

inline constexpr std::uint64_t kDefaultMaxInputCharsPerWord = 100;

struct WordPieceConfig {
    TokenId unk_id = 0;
    std::string continuing_subword_prefix;
    std::uint64_t max_input_chars_per_word = kDefaultMaxInputCharsPerWord;
};

// A section that ends after the prefix gives max_input_chars_per_word 100; bytes after the
// last field are ignored.
std::expected<WordPieceConfig, BinaryFormatError> read_wordpiece_config(
    std::span<const std::uint8_t> bytes);

// All four fields; refuses a prefix or a max_input_chars_per_word beyond 32 bits.
std::expected<std::vector<std::uint8_t>, BinaryFormatError> write_wordpiece_config(
    const WordPieceConfig& config);

}  // namespace vorix
