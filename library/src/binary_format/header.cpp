/*
 * Decodes and encodes the fixed 88-byte file header. read_header checks the size, the magic, the
 * version and three type fields in turn before it fills a FileHeader. write_header lays out the
 * same fields at the same offsets, so the two functions must agree field by field: a u32 at byte 4
 * plus 4 for each field before it, then an offset and CRC pair for each section from byte 40.
 */
#include "binary_format/header.h"

#include <algorithm>

#include "binary_format/byte_io.h"

namespace vorix {

std::expected<FileHeader, BinaryFormatError> read_header(std::span<const std::uint8_t> file) {
    // This check comes first so that every load below stays within the span; an empty span fails
    // here.
    if (file.size() < kHeaderSize) return std::unexpected(invalid_data(kFileTooSmall));
    const std::uint8_t* p = file.data();
    if (!std::equal(kMagic.begin(), kMagic.end(), p)) return std::unexpected(TkzInvalidMagic{});
    FileHeader h;
    h.version = load_u32(p + 4);
    // Versions 10 through 12 are accepted. A 9 or a 13 is refused, and the error carries the value
    // read.
    if (h.version < kOldestVersion || h.version > kByteTableVersion)
        return std::unexpected(TkzUnsupportedVersion{h.version});
    h.encoder_type = load_u32(p + 8);
    // Valid encoder types are 0 to 4, so 5 and above are refused. The two checks below follow the
    // same pattern.
    if (h.encoder_type >= kEncoderTypeCount)
        return std::unexpected(TkzInvalidEncoderType{h.encoder_type});
    h.pretokenizer_type = load_u32(p + 12);
    if (h.pretokenizer_type >= kPretokenizerTypeCount)
        return std::unexpected(TkzInvalidPretokenizerType{h.pretokenizer_type});
    h.normalizer_type = load_u32(p + 16);
    if (h.normalizer_type >= kNormalizerTypeCount)
        return std::unexpected(TkzInvalidNormalizerType{h.normalizer_type});
    // Stored unchecked here; read_pp_data refuses an unknown type when the section is decoded.
    h.post_processor_type = load_u32(p + 20);
    h.vocab_size = load_u32(p + 24);
    h.merged_token_count = load_u32(p + 28);
    h.base_count = load_u32(p + 32);
    // Read for every version; the reader uses it only from version 11 on.
    h.pad_token_id = load_u32(p + 36);
    // Section i takes 8 bytes. For i = 4 the offset sits at 72 and the CRC at 76, ending at 80 and
    // leaving the reserved tail free.
    for (std::size_t i = 0; i < kSectionCount; ++i) {
        h.sections[i].offset = load_u32(p + 40 + 8 * i);
        h.sections[i].crc = load_u32(p + 44 + 8 * i);
    }
    return h;
}

std::array<std::uint8_t, kHeaderSize> write_header(const FileHeader& h) {
    // Value-initialised so that the reserved bytes are written as zero.
    std::array<std::uint8_t, kHeaderSize> out{};
    std::uint8_t* p = out.data();
    std::copy(kMagic.begin(), kMagic.end(), p);
    store_u32(p + 4, h.version);
    store_u32(p + 8, h.encoder_type);
    store_u32(p + 12, h.pretokenizer_type);
    store_u32(p + 16, h.normalizer_type);
    store_u32(p + 20, h.post_processor_type);
    store_u32(p + 24, h.vocab_size);
    store_u32(p + 28, h.merged_token_count);
    store_u32(p + 32, h.base_count);
    store_u32(p + 36, h.pad_token_id);
    for (std::size_t i = 0; i < kSectionCount; ++i) {
        store_u32(p + 40 + 8 * i, h.sections[i].offset);
        store_u32(p + 44 + 8 * i, h.sections[i].crc);
    }
    // Bytes 80 to 87 stay zero (reserved).
    return out;
}

}  // namespace vorix
