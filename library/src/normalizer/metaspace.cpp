#include "normalizer/metaspace.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace vorix {

namespace {

// `prefix`, then `text` with every space written as the marker, sized once: one pass that
// counts the spaces, one that copies.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// The spaces of `text`, eight bytes at a time: a byte is a space when it XORs with 0x20 to zero.
std::size_t count_spaces(std::string_view text) {
    constexpr std::uint64_t kLow7 = kOnes * 0x7F;
    std::size_t count = 0, i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, text.data() + i, 8);
        const std::uint64_t y = x ^ (kOnes * 0x20);
        // The high bit of each byte of y that is zero, exactly.
        const std::uint64_t zero = ~(((y & kLow7) + kLow7) | y | kLow7);
        count += static_cast<std::size_t>(std::popcount(zero));
    }
    for (; i < text.size(); ++i) count += text[i] == ' ' ? 1 : 0;
    return count;
}

std::string replaced(std::string_view prefix, std::string_view text) {
    const std::size_t spaces = count_spaces(text);
    std::string out(prefix.size() + text.size() + spaces * (kMetaspace.size() - 1), '\0');
    char* w = out.data();
    if (!prefix.empty()) std::memcpy(w, prefix.data(), prefix.size());
    w += prefix.size();
    const char* src = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    const auto copy_byte = [&](char c) {
        if (c == ' ') {
            std::memcpy(w, kMetaspace.data(), kMetaspace.size());
            w += kMetaspace.size();
        } else {
            *w++ = c;
        }
    };
    // Eight bytes without a space are copied at once.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, src + i, 8);
        const std::uint64_t y = x ^ (kOnes * 0x20);
        if (((y - kOnes) & ~y & (kOnes * 0x80)) == 0) {
            std::memcpy(w, &x, 8);
            w += 8;
        } else {
            for (std::size_t k = 0; k < 8; ++k) copy_byte(src[i + k]);
        }
    }
    for (; i < n; ++i) copy_byte(src[i]);
    return out;
}

}  // namespace

NormalizedText replace_spaces_with_metaspace(std::string_view text) {
    if (text.find(' ') == std::string_view::npos) return NormalizedText::borrow(text);
    return NormalizedText::own(replaced({}, text));
}

NormalizedText prepend_and_replace_metaspace(std::string_view text) {
    // An empty text stays empty: a marker alone would be a token for no text at all.
    if (text.empty() || text[0] == ' ' || text[0] == '\t') return replace_spaces_with_metaspace(text);
    return NormalizedText::own(replaced(kMetaspace, text));
}

NormalizedText prepend_always_and_replace_metaspace(std::string_view text) {
    if (text.empty()) return NormalizedText::borrow(text);
    return NormalizedText::own(replaced(kMetaspace, text));
}

}  // namespace vorix
