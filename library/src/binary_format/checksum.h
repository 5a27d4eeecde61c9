#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vorix {

// CRC-32 of IEEE 802.3, as zlib and gzip compute it; 0 for no bytes. Large buffers are
// checked in parts on the process's worker threads.
std::uint32_t checksum(std::span<const std::uint8_t> bytes);

// The checksum of each buffer, all of them in parts on the worker threads at once (a file's
// sections together, small ones included).
std::vector<std::uint32_t> checksums(std::span<const std::span<const std::uint8_t>> buffers);

}  // namespace vorix
