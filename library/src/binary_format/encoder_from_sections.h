#pragma once

// The encoder of a binary tokenizer file, from its three model sections (merge_data,
// daac_data, prefix_data) and the token data, by encoder type.

#include <cstdint>
#include <expected>
#include <span>

#include "binary_format/error.h"
#include "binary_format/header.h"
#include "decoder/vocab.h"
#include "encoder/encoder.h"

namespace vorix {

struct ModelSectionBytes {
    std::span<const std::uint8_t> merge_data;
    std::span<const std::uint8_t> daac_data;
    std::span<const std::uint8_t> prefix_data;
};

// Decodes the sections in the encoder type's order, then checks them against one another and
// the vocabulary before any encoder table is built from them: every id below the vocabulary
// size, tables as long as the vocabulary, an automaton that the validating reader accepts.
// Builds the encoder into `out`.
std::expected<void, BinaryFormatError> encoder_from_sections(const FileHeader& header,
                                                             const DecoderVocab& vocab,
                                                             const ModelSectionBytes& bytes,
                                                             Encoder& out);

// Every token's bytes in id order, copied out of the token data.
std::vector<std::string> collect_token_strings(const DecoderVocab& vocab);

// The decode mode that follows the encoder type.
DecodeMode decode_mode_of(EncoderKind kind);

}  // namespace vorix
