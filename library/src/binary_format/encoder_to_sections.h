#pragma once

// The three model sections of a binary tokenizer file and the header's two counts, from the
// tokenizer's encoder.

#include <cstdint>
#include <expected>
#include <vector>

#include "binary_format/error.h"
#include "encoder/encoder.h"

namespace vorix {

struct ModelSections {
    std::vector<std::uint8_t> merge_data;
    std::vector<std::uint8_t> daac_data;
    std::vector<std::uint8_t> prefix_data;
    std::uint32_t merged_token_count = 0;
    std::uint32_t base_count = 0;
};

// Refuses an encoder whose counts do not fit the header's u32 fields.
std::expected<ModelSections, BinaryFormatError> encoder_to_sections(const Encoder& encoder);

}  // namespace vorix
