/*
 * Reads and writes the WordPiece merge_data: unk_id, a u32-length prefix with its bytes, then an
 * optional trailing max_input_chars_per_word.
 */
#include "binary_format/wordpiece_config.h"

#include "binary_format/byte_io.h"

namespace vorix {

std::expected<WordPieceConfig, BinaryFormatError> read_wordpiece_config(
    std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) return std::unexpected(invalid_data(kWordPieceConfigTooSmall));
    WordPieceConfig config;
    config.unk_id = load_u32(bytes.data());
    const std::uint64_t prefix_length = load_u32(bytes.data() + 4);
    // In 64 bits: 8 + a length near 2^32 must not wrap.
    if (bytes.size() - 8 < prefix_length)
        return std::unexpected(invalid_data(kWordPiecePrefixTruncated));
    config.continuing_subword_prefix.assign(reinterpret_cast<const char*>(bytes.data() + 8),
                                            prefix_length);
    // The check above guarantees that `rest` is at most the section size, so the subtraction below
    // cannot wrap.
    const std::size_t rest = 8 + prefix_length;
    // With fewer than 4 bytes left, the struct default of 100 stays.
    if (bytes.size() - rest >= 4) config.max_input_chars_per_word = load_u32(bytes.data() + rest);
    return config;
}

std::expected<std::vector<std::uint8_t>, BinaryFormatError> write_wordpiece_config(
    const WordPieceConfig& config) {
    const std::string& prefix = config.continuing_subword_prefix;
    if (prefix.size() > 0xFFFFFFFFu || config.max_input_chars_per_word > 0xFFFFFFFFu)
        return std::unexpected(invalid_data(kTooLargeForFormat));
    std::vector<std::uint8_t> out;
    // Three u32 fields plus the prefix: for the prefix "##" the section is 14 bytes.
    out.reserve(12 + prefix.size());
    ByteWriter w{out};
    w.u32(config.unk_id);
    w.u32(static_cast<std::uint32_t>(prefix.size()));
    w.bytes(prefix.data(), prefix.size());
    w.u32(static_cast<std::uint32_t>(config.max_input_chars_per_word));
    return out;
}

}  // namespace vorix
