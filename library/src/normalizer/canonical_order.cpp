#include "normalizer/canonical_order.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <unicode/unistr.h>

#include "common/utf8.h"

namespace vorix {

namespace {

// Runs up to this many characters go to the library as they are; quadratic cost is small there.
constexpr std::size_t kLongMarkRun = 32;

// No character below U+0300 is a combining mark or decomposes to one at its start, and the CJK
// ideographs and Hangul syllables start a new run too; those are answered without the library.
bool starts_run_without_lookup(char32_t cp) {
    return cp < 0x300 || (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7A3);
}

struct MarkedChar {
    char32_t cp;
    std::uint8_t ccc;
};

}  // namespace

bool has_long_mark_run(std::string_view text, const icu::Normalizer2& decomposer) {
    std::size_t run = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            run = 0;
            ++pos;
            // ASCII ends every run: pass it eight bytes at a time.
            std::uint64_t w;
            while (text.size() - pos >= 8 &&
                   (__builtin_memcpy(&w, text.data() + pos, 8), (w & 0x8080808080808080ull) == 0)) {
                pos += 8;
            }
            continue;
        }
        const DecodedChar c = decode_utf8(text, pos);
        pos += c.len;
        if (starts_run_without_lookup(c.cp) ||
            decomposer.hasBoundaryBefore(static_cast<UChar32>(c.cp))) {
            run = 0;
        } else if (++run > kLongMarkRun) {
            return true;
        }
    }
    return false;
}

std::string decompose_in_canonical_order(std::string_view text,
                                         const icu::Normalizer2& decomposer) {
    std::vector<MarkedChar> chars;
    chars.reserve(text.size());
    icu::UnicodeString mapping;
    auto push = [&](char32_t cp) {
        chars.push_back({cp, decomposer.getCombiningClass(static_cast<UChar32>(cp))});
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            chars.push_back({b, 0});
            ++pos;
            continue;
        }
        const DecodedChar c = decode_utf8(text, pos);
        pos += c.len;
        if (decomposer.getDecomposition(static_cast<UChar32>(c.cp), mapping)) {
            for (int32_t i = 0; i < mapping.length(); i = mapping.moveIndex32(i, 1)) {
                push(static_cast<char32_t>(mapping.char32At(i)));
            }
        } else {
            push(c.cp);
        }
    }

    // Canonical ordering: a stable sort of each run of marks (non-zero combining class) by class.
    const auto by_class = [](const MarkedChar& a, const MarkedChar& b) { return a.ccc < b.ccc; };
    std::size_t i = 0;
    while (i < chars.size()) {
        if (chars[i].ccc == 0) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < chars.size() && chars[j].ccc != 0) ++j;
        if (j - i > 1) {
            std::stable_sort(chars.begin() + static_cast<std::ptrdiff_t>(i),
                             chars.begin() + static_cast<std::ptrdiff_t>(j), by_class);
        }
        i = j;
    }

    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (const MarkedChar& c : chars) append_utf8(out, c.cp);
    return out;
}

}  // namespace vorix
