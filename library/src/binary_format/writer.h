#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "binary_format/error.h"
#include "tokenizer/tokenizer.h"

namespace vorix {

// Writes the tokenizer as a binary tokenizer file (version 11). Every section is built and
// size-checked before the path is touched; the file is then written beside the path and
// renamed over it, so a failure leaves an existing file as it was. Padding, truncation, added
// tokens and a custom split pattern are not kept.
std::expected<void, BinaryFormatError> save(const Tokenizer& tokenizer, const std::string& path);

// The whole file's bytes, as save writes them.
std::expected<std::vector<std::uint8_t>, BinaryFormatError> write_binary_tokenizer(
    const Tokenizer& tokenizer);

}  // namespace vorix
