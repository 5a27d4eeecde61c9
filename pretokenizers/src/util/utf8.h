#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorix {

// One multi-byte UTF-8 character: its code point and its length in bytes (2, 3 or 4).
struct DecodedChar {
    char32_t cp;
    std::uint32_t len;
};

// Thrown (as an internal fault) when a lead byte announces more bytes than the text holds.
[[noreturn]] void fail_truncated_char(std::size_t pos, std::size_t text_size);

// Decodes the character at `pos`, whose byte is 0x80 or above. The scanners see only valid UTF-8
// and decode only at character boundaries, so continuation bytes are taken as they are; the one
// check kept is the length, so that a truncated character at the end is never read past.
inline DecodedChar decode_char(std::string_view text, std::size_t pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t room = text.size() - pos;
    const std::uint32_t lead = p[0];
    if (lead < 0xE0) {
        if (room < 2) [[unlikely]]
            fail_truncated_char(pos, text.size());
        return {static_cast<char32_t>(((lead & 0x1F) << 6) | (p[1] & 0x3Fu)), 2};
    }
    if (lead < 0xF0) {
        if (room < 3) [[unlikely]]
            fail_truncated_char(pos, text.size());
        return {static_cast<char32_t>(((lead & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) |
                                      (p[2] & 0x3Fu)),
                3};
    }
    if (room < 4) [[unlikely]]
        fail_truncated_char(pos, text.size());
    return {static_cast<char32_t>(((lead & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) |
                                  ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu)),
            4};
}

}  // namespace vorix
