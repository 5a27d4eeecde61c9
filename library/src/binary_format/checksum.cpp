#include "binary_format/checksum.h"

#include <zlib.h>

#include <algorithm>

#include "tokenizer/parallel.h"

namespace vorix {

namespace {

std::uint32_t crc_of(std::span<const std::uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes a uInt length: feed any size in slices.
    constexpr std::size_t kSlice = std::size_t{1} << 30;
    for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
        const std::size_t n = std::min(kSlice, bytes.size() - at);
        crc = crc32(crc, bytes.data() + at, static_cast<uInt>(n));
    }
    return static_cast<std::uint32_t>(crc);
}

// Below this a section is checked on the calling thread.
constexpr std::size_t kParallelBytes = std::size_t{4} << 20;
constexpr std::size_t kMinPart = std::size_t{1} << 20;

}  // namespace

std::uint32_t checksum(std::span<const std::uint8_t> bytes) {
    // The checksum is most of the time of loading a large file: its parts are checked on
    // several threads and joined as zlib joins CRCs of consecutive pieces.
    if (bytes.size() < kParallelBytes) return crc_of(bytes);
    const std::uint64_t threads = thread_count();
    if (threads < 2) return crc_of(bytes);
    const std::size_t parts =
        static_cast<std::size_t>(std::min<std::uint64_t>(threads, bytes.size() / kMinPart));
    const std::size_t part = chunk_size_for(bytes.size(), parts);
    const std::size_t count = (bytes.size() + part - 1) / part;
    const std::vector<std::uint32_t> crcs = run_scoped<std::uint32_t>(count, [&](std::size_t i) {
        return crc_of(bytes.subspan(i * part, std::min(part, bytes.size() - i * part)));
    });
    uLong crc = crcs[0];
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t len = std::min(part, bytes.size() - i * part);
        crc = crc32_combine(crc, crcs[i], static_cast<z_off_t>(len));
    }
    return static_cast<std::uint32_t>(crc);
}

std::vector<std::uint32_t> checksums(std::span<const std::span<const std::uint8_t>> buffers) {
    std::uint64_t total = 0;
    for (const auto& b : buffers) total += b.size();
    const std::uint64_t threads = thread_count();
    if (total < kParallelBytes || threads < 2) {
        std::vector<std::uint32_t> out;
        for (const auto& b : buffers) out.push_back(crc_of(b));
        return out;
    }
    // Parts of about equal size across all buffers; each buffer's parts joined in order.
    const std::size_t part = std::max(kMinPart, chunk_size_for(total, threads));
    struct Piece {
        std::size_t buffer;
        std::span<const std::uint8_t> bytes;
    };
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const auto b = buffers[i];
        if (b.empty()) pieces.push_back({i, b});
        for (std::size_t at = 0; at < b.size(); at += part)
            pieces.push_back({i, b.subspan(at, std::min(part, b.size() - at))});
    }
    const std::vector<std::uint32_t> crcs = run_scoped<std::uint32_t>(
        pieces.size(), [&](std::size_t k) { return crc_of(pieces[k].bytes); });
    std::vector<std::uint32_t> out(buffers.size(), 0);
    std::vector<bool> started(buffers.size(), false);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::size_t i = pieces[k].buffer;
        out[i] = started[i] ? static_cast<std::uint32_t>(crc32_combine(
                                  out[i], crcs[k], static_cast<z_off_t>(pieces[k].bytes.size())))
                            : crcs[k];
        started[i] = true;
    }
    return out;
}

}  // namespace vorix
