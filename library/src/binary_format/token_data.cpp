/*
 * Decodes and encodes the token_data section. The reader first checks the offset count against
 * vocab_size, then the table's length, then that the offsets never decrease, and only then copies
 * the token bytes into a DecoderVocab. The writer emits the count, the offsets and the bytes in
 * that same order.
 */
#include "binary_format/token_data.h"

#include "binary_format/byte_io.h"

namespace vorix {

std::expected<DecoderVocab, BinaryFormatError> read_decoder_data(
    std::span<const std::uint8_t> bytes, std::uint32_t vocab_size) {
    if (bytes.size() < 4) return std::unexpected(invalid_data(kDecoderDataTooSmall));
    const std::uint64_t count = load_u32(bytes.data());
    // In 64 bits: vocab_size 0xFFFFFFFF must not wrap to an offset count of 0.
    if (count != std::uint64_t{vocab_size} + 1)
        return std::unexpected(invalid_data(kOffsetCountMismatch));
    // Example: vocab_size 2 gives count 3, a 4-byte count plus a 12-byte table, so the token bytes
    // start at byte 16.
    const std::uint64_t table_end = 4 + 4 * count;
    if (bytes.size() < table_end) return std::unexpected(invalid_data(kDecoderDataTruncated));
    DecoderVocab vocab;
    vocab.token_offsets = load_u32_array(bytes.subspan(4, 4 * count));
    const std::span<const std::uint8_t> token_bytes = bytes.subspan(table_end);
    std::uint32_t previous = 0;
    for (const std::uint32_t offset : vocab.token_offsets) {
        // Offsets are measured against the token bytes alone, so an offset equal to their size is
        // a valid end.
        if (offset < previous || offset > token_bytes.size())
            return std::unexpected(invalid_data(kTokenOffsetsOutOfOrder));
        previous = offset;
    }
    vocab.token_bytes.assign(reinterpret_cast<const char*>(token_bytes.data()),
                             token_bytes.size());
    return vocab;
}

std::expected<std::vector<std::uint8_t>, BinaryFormatError> write_decoder_data(
    const DecoderVocab& vocab) {
    const std::uint64_t count = vocab.token_offsets.size();
    if (count > 0xFFFFFFFFu) return std::unexpected(invalid_data(kTooLargeForFormat));
    std::vector<std::uint8_t> out;
    out.reserve(4 + 4 * count + vocab.token_bytes.size());
    ByteWriter w{out};
    w.u32(static_cast<std::uint32_t>(count));
    for (const std::uint32_t offset : vocab.token_offsets) w.u32(offset);
    w.bytes(vocab.token_bytes.data(), vocab.token_bytes.size());
    return out;
}

}  // namespace vorix
