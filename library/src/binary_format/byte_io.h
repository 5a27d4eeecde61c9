#pragma once

// Little-endian u32/u16 fields in and out of byte buffers. Every read is bounds-checked by its
// caller's size test; the cursor only moves forward over a span it never leaves.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace vorix {

inline std::uint32_t load_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint16_t load_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline void store_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline void store_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Appends to a buffer that the section builders size exactly beforehand.
struct ByteWriter {
    std::vector<std::uint8_t>& out;

    void u32(std::uint32_t v) {
        const std::size_t at = out.size();
        out.resize(at + 4);
        store_u32(out.data() + at, v);
    }
    void u16(std::uint16_t v) {
        const std::size_t at = out.size();
        out.resize(at + 2);
        store_u16(out.data() + at, v);
    }
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), p, p + size);
    }
};

// The u32 values of `bytes`, whose length the caller has checked to be a multiple of 4.
inline std::vector<std::uint32_t> load_u32_array(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint32_t> values(bytes.size() / 4);
    if constexpr (std::endian::native == std::endian::little) {
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = load_u32(bytes.data() + 4 * i);
    }
    return values;
}

}  // namespace vorix
