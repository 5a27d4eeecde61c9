#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "binary_format/error.h"
#include "tokenizer/tokenizer.h"

namespace vorix {

// A Tokenizer from a binary tokenizer file. The whole file is checked before anything is
// built: header, each section's extent and CRC-32 in file order, then the sections decoded
// and checked against one another. The result has no added-token matcher, no custom split
// pattern, and padding and truncation off.
std::expected<Tokenizer, BinaryFormatError> from_file(const std::string& path);

std::expected<Tokenizer, BinaryFormatError> read_binary_tokenizer(
    std::span<const std::uint8_t> file);

}  // namespace vorix
