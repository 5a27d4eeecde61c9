#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorix {

// Length of the well-formed UTF-8 sequence at the start of `s` (1 to 4), or minus the length of
// the maximal invalid subpart there (-1 to -3). `s` must not be empty.
int utf8_sequence(std::string_view s);

bool is_valid_utf8(std::string_view s);

// Each maximal invalid subpart becomes U+FFFD, as the Unicode standard recommends.
std::string utf8_lossy(std::string_view s);

// Bytes of the character whose first byte is `b`, from the lead byte alone (1 for a stray
// continuation byte); callers bound it by the bytes that remain.
constexpr std::size_t utf8_char_length(unsigned char b) {
    return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// Whether `b` continues a character rather than starting one.
constexpr bool is_utf8_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

struct DecodedChar {
    char32_t cp;
    std::uint32_t len;  // bytes, 1 to 4
};

// Decodes the character at byte `pos` (< text.size()) of UTF-8 text. The text is valid UTF-8,
// so continuation bytes are not checked; a sequence cut short by the end of the text is taken
// as U+FFFD over the bytes that remain, so nothing past the end is ever read. Callers that
// handle ASCII themselves lose nothing: the first test folds into theirs once inlined.
inline DecodedChar decode_utf8(std::string_view text, std::size_t pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const unsigned char b = p[0];
    if (b < 0x80) return {b, 1};
    const std::size_t left = text.size() - pos;
    if (b < 0xE0) {
        if (left < 2) return {0xFFFD, static_cast<std::uint32_t>(left)};
        return {static_cast<char32_t>(((b & 0x1Fu) << 6) | (p[1] & 0x3Fu)), 2};
    }
    if (b < 0xF0) {
        if (left < 3) return {0xFFFD, static_cast<std::uint32_t>(left)};
        return {static_cast<char32_t>(((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)),
                3};
    }
    if (left < 4) return {0xFFFD, static_cast<std::uint32_t>(left)};
    return {static_cast<char32_t>(((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) |
                                  ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu)),
            4};
}

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        const char b[2] = {static_cast<char>(0xC0 | (cp >> 6)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 2);
    } else if (cp < 0x10000) {
        const char b[3] = {static_cast<char>(0xE0 | (cp >> 12)),
                           static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 3);
    } else {
        const char b[4] = {static_cast<char>(0xF0 | (cp >> 18)),
                           static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 4);
    }
}

// True when every byte is below 0x80.
inline bool is_ascii(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    std::uint64_t acc = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        __builtin_memcpy(&w, text.data() + i, 8);
        acc |= w;
    }
    for (; i < n; ++i) acc |= static_cast<unsigned char>(text[i]);
    return (acc & 0x8080808080808080ull) == 0;
}

}  // namespace vorix
