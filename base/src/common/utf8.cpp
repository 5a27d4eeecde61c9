/*
 * Checks and repairs UTF-8. utf8_sequence reads the lead byte and the allowed range of the second
 * byte, and returns the sequence length or minus the bytes to skip. is_valid_utf8 walks the text
 * with it and skips runs of ASCII, while utf8_lossy copies valid sequences and writes U+FFFD for
 * each invalid run.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace vorix {

int utf8_sequence(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    int len;
    // Lead bytes E0, ED, F0 and F4 narrow this range, which rejects overlong forms, surrogates and
    // values above U+10FFFF. For example, E0 needs A0..BF, so E0 80 80 fails at the second byte
    // with -1.
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    if (n < 2 || p[1] < lo || p[1] > hi) return -1;
    for (int k = 2; k < len; ++k)
        if (static_cast<std::size_t>(k) >= n || (p[k] & 0xC0) != 0x80) return -k;
    return len;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Skip ASCII eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            // Any set high bit ends the fast skip, and the checks below then handle that byte.
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const int len = utf8_sequence(s.substr(i));
        if (len < 0) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const int len = utf8_sequence(s.substr(i));
        if (len > 0) {
            out.append(s.data() + i, static_cast<std::size_t>(len));
            i += static_cast<std::size_t>(len);
        } else {
            out.append("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-len);
        }
    }
    return out;
}

}  // namespace vorix
