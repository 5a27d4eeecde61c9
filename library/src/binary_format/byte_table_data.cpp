/*
 * Reads and writes the byte table as 256 little-endian u32 ids in byte order; reading refuses
 * input shorter than 1024 bytes and ignores anything after them.
 */
#include "binary_format/byte_table_data.h"

#include "binary_format/byte_io.h"

namespace vorix {

std::expected<ByteTable, BinaryFormatError> read_byte_table_data(
    std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kByteTableDataSize)
        return std::unexpected(invalid_data(kByteTableTruncated));
    ByteTable table;
    for (std::size_t b = 0; b < 256; ++b) table[b] = load_u32(bytes.data() + 4 * b);
    return table;
}

std::vector<std::uint8_t> write_byte_table_data(const ByteTable& table) {
    std::vector<std::uint8_t> out;
    out.reserve(kByteTableDataSize);
    ByteWriter w{out};
    for (const TokenId id : table) w.u32(id);
    return out;
}

}  // namespace vorix
