#pragma once

// The stored byte table of a SentencePiece-style file (version 12, in daac_data): per byte value
// the id of the token chosen for it, 0xFFFFFFFF for none. Stored when the reader's own choice
// among several single-byte tokens of one byte would differ from the encoder's.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "binary_format/error.h"
#include "encoder/tables.h"

namespace vorix {

inline constexpr std::size_t kByteTableDataSize = 256 * 4;

// 256 u32; bytes after them are ignored.
std::expected<ByteTable, BinaryFormatError> read_byte_table_data(
    std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> write_byte_table_data(const ByteTable& table);

}  // namespace vorix
