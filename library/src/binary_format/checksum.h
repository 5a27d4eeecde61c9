#pragma once

#include <cstdint>
#include <span>

namespace vorix {

// CRC-32 of IEEE 802.3, as zlib and gzip compute it; 0 for no bytes. Large buffers are
// checked in parts on the process's worker threads.
std::uint32_t checksum(std::span<const std::uint8_t> bytes);

}  // namespace vorix
