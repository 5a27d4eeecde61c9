/*
 * Reads and writes the Unigram merge_data. A fixed 1032-byte head holds the count, unk_id and 256
 * byte-table ids, then come all scores and then all token lengths. The reader copies exactly the
 * first count of each list, and floats travel as their raw u32 bits.
 */
#include "binary_format/unigram_config.h"

#include <bit>

#include "binary_format/byte_io.h"

namespace vorix {

std::expected<UnigramConfig, BinaryFormatError> read_unigram_config(
    std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kUnigramConfigFixedSize)
        return std::unexpected(invalid_data(kUnigramConfigTooSmall));
    UnigramConfig config;
    const std::uint64_t n = load_u32(bytes.data());
    // In 64 bits: 1032 + 6n wraps in 32 for large n.
    if ((bytes.size() - kUnigramConfigFixedSize) / 6 < n)
        return std::unexpected(invalid_data(kUnigramConfigTruncated));
    config.vocab_count = n;
    config.unk_id = load_u32(bytes.data() + 4);
    for (std::size_t b = 0; b < 256; ++b) config.byte_table[b] = load_u32(bytes.data() + 8 + 4 * b);
    const std::uint8_t* scores = bytes.data() + kUnigramConfigFixedSize;
    // The two lists are not interleaved: with n = 3, scores take bytes 1032 to 1043 and lengths
    // take 1044 to 1049.
    const std::uint8_t* lengths = scores + 4 * n;
    config.scores.resize(n);
    config.token_lengths.resize(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        // bit_cast reinterprets the stored bits as a float, with no numeric conversion, matching
        // the writer's cast back to u32.
        config.scores[i] = std::bit_cast<float>(load_u32(scores + 4 * i));
        config.token_lengths[i] = load_u16(lengths + 2 * i);
    }
    return config;
}

std::expected<std::vector<std::uint8_t>, BinaryFormatError> write_unigram_config(
    const UnigramConfig& config) {
    if (config.vocab_count > 0xFFFFFFFFu) return std::unexpected(invalid_data(kTooLargeForFormat));
    std::vector<std::uint8_t> out;
    out.reserve(kUnigramConfigFixedSize + 4 * config.scores.size() +
                2 * config.token_lengths.size());
    ByteWriter w{out};
    w.u32(static_cast<std::uint32_t>(config.vocab_count));
    w.u32(config.unk_id);
    for (const TokenId id : config.byte_table) w.u32(id);
    // Scores come before lengths, the order the reader expects.
    for (const float s : config.scores) w.u32(std::bit_cast<std::uint32_t>(s));
    for (const std::uint16_t len : config.token_lengths) w.u16(len);
    return out;
}

}  // namespace vorix
