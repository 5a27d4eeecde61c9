/*
 * Reads prefix_data as one u32 per value after checking that its size is a multiple of four, and
 * writes any u32 list back as consecutive 4-byte values.
 */
#include "binary_format/prefix_data.h"

#include "binary_format/byte_io.h"

namespace vorix {

std::expected<std::vector<std::uint32_t>, BinaryFormatError> read_prefix_data(
    std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0) return std::unexpected(invalid_data(kPrefixDataNotAligned));
    return load_u32_array(bytes);
}

std::vector<std::uint8_t> write_u32_list(const std::vector<std::uint32_t>& values) {
    std::vector<std::uint8_t> out;
    out.reserve(4 * values.size());
    ByteWriter w{out};
    for (const std::uint32_t v : values) w.u32(v);
    return out;
}

}  // namespace vorix
