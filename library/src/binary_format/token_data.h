#pragma once

// token_data: every token's bytes in id order, as the DecoderVocab holds them. A u32 count of
// offsets (vocab_size + 1), the offsets, then the bytes of all tokens end to end.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "binary_format/error.h"
#include "decoder/vocab.h"

namespace vorix {

// The offsets and bytes, with decode mode Concat (the caller sets the encoder's mode). Besides
// the section's own size checks, offsets that decrease or pass the end of the bytes are
// refused, so that no token is ever sliced outside them.
std::expected<DecoderVocab, BinaryFormatError> read_decoder_data(
    std::span<const std::uint8_t> bytes, std::uint32_t vocab_size);

// Refuses a vocabulary whose offset count does not fit a u32.
std::expected<std::vector<std::uint8_t>, BinaryFormatError> write_decoder_data(
    const DecoderVocab& vocab);

}  // namespace vorix
