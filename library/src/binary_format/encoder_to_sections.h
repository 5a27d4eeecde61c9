#pragma once

// The three model sections of a binary tokenizer file and the header's two counts, from the
// tokenizer's encoder.

#include <cstdint>
#include <expected>
#include <vector>

#include "binary_format/error.h"
#include "decoder/vocab.h"
#include "encoder/encoder.h"

namespace vorix {

struct ModelSections {
    std::vector<std::uint8_t> merge_data;
    std::vector<std::uint8_t> daac_data;
    std::vector<std::uint8_t> prefix_data;
    std::uint32_t merged_token_count = 0;
    std::uint32_t base_count = 0;
    std::uint32_t version = 0;  // the file's version that these sections need
};

// The sections from which the reader derives the encoder's own tables: where its rules would
// choose otherwise, the sections say what to take (a backtracking file's base count, a
// SentencePiece-style file's byte table), and an encoder whose tables the file cannot give back
// is refused, as is one whose counts do not fit the header's u32 fields. `vocab` is the
// tokenizer's token data.
std::expected<ModelSections, BinaryFormatError> encoder_to_sections(const Encoder& encoder,
                                                                    const DecoderVocab& vocab);

}  // namespace vorix
