#pragma once

// pp_data: the post-processor's ids; the header's post_processor_type says which variant.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "binary_format/error.h"
#include "tokenizer/post_processor.h"

namespace vorix {

// Sets `out`; false for a type above 3 or too few bytes for the type, which the caller reports
// as InvalidPostProcessorType. Bytes after what the type needs are ignored.
bool read_pp_data(std::uint32_t post_processor_type, std::span<const std::uint8_t> bytes,
                  PostProcessor& out);

// Exactly the bytes the variant needs; refuses a Template list longer than a u32 count.
std::expected<std::vector<std::uint8_t>, BinaryFormatError> write_pp_data(
    const PostProcessor& post_processor);

}  // namespace vorix
