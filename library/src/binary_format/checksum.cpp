#include "binary_format/checksum.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>

#include "common/parallel.h"

namespace vorix {

namespace {

std::uint32_t zlib_crc(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    uLong c = crc;
    // zlib takes a uInt length: feed any size in slices.
    constexpr std::size_t kSlice = std::size_t{1} << 30;
    for (std::size_t at = 0; at < size; at += kSlice) {
        const std::size_t n = std::min(kSlice, size - at);
        c = crc32(c, data + at, static_cast<uInt>(n));
    }
    return static_cast<std::uint32_t>(c);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORIX_CLMUL_CRC 1
#define VORIX_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

VORIX_CLMUL_TARGET inline __m128i load(const std::uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// x times both halves of k, folded onto the next 128 bits of data.
VORIX_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i data) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), data);
}

// The CRC of whole 16-byte blocks (at least four) by carry-less multiplication: four lanes of
// 128 bits folded forward 64 bytes at a time, folded into one, then reduced to 32 bits (Barrett).
// `crc` and the result are the register's value, not inverted. Constants for the bit-reflected
// polynomial 0xEDB88320: x^(4*128+32) and x^(4*128-32) mod P, the same for one block, then
// x^64 mod P, and P with its Barrett quotient.
VORIX_CLMUL_TARGET std::uint32_t clmul_crc(std::uint32_t crc, const std::uint8_t* p,
                                           std::size_t size) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; size >= 16; p += 16, size -= 16) x1 = fold(x1, k3k4, load(p));
    // 128 bits to 64.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00),
                       _mm_srli_si128(x1, 4));
    // Barrett reduction to 32 bits.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool has_clmul() {
    static const bool supported =
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}
#endif

std::uint32_t crc_of(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    std::uint32_t crc = 0;
#ifdef VORIX_CLMUL_CRC
    // zlib here checks about a byte a cycle; the folding above, several.
    if (size >= 64 && has_clmul()) {
        const std::size_t blocks = size & ~std::size_t{15};
        crc = ~clmul_crc(~std::uint32_t{0}, data, blocks);
        data += blocks;
        size -= blocks;
    }
#endif
    return zlib_crc(crc, data, size);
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
