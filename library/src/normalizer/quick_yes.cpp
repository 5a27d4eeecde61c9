#include "normalizer/quick_yes.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include <unicode/unistr.h>

#include "common/utf8.h"

namespace vorix {

namespace {

// One bit per code point of the Basic Multilingual Plane, asked of the library a block of 256
// characters at a time on first need: texts in one script touch a few blocks only.
struct QuickYesTable {
    std::atomic<bool> built[256];
    std::atomic<std::uint64_t> bits[256][4];
};

QuickYesTable g_tables[4];

void build_block(QuickYesTable& t, const icu::Normalizer2& n, unsigned block) {
    for (unsigned word = 0; word < 4; ++word) {
        std::uint64_t bits = 0;
        for (unsigned i = 0; i < 64; ++i) {
            const UChar32 cp = static_cast<UChar32>((block << 8) | (word << 6) | i);
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            UErrorCode status = U_ZERO_ERROR;
            const bool yes = n.getCombiningClass(cp) == 0 &&
                             n.quickCheck(icu::UnicodeString(cp), status) == UNORM_YES &&
                             U_SUCCESS(status);
            if (yes) bits |= std::uint64_t{1} << i;
        }
        // Threads that build the same block at once store the same bits.
        t.bits[block][word].store(bits, std::memory_order_relaxed);
    }
    t.built[block].store(true, std::memory_order_release);
}

bool is_quick_yes(QuickYesTable& t, const icu::Normalizer2& n, char32_t cp) {
    const unsigned block = static_cast<unsigned>(cp >> 8);
    if (!t.built[block].load(std::memory_order_acquire)) build_block(t, n, block);
    return (t.bits[block][(cp >> 6) & 3].load(std::memory_order_relaxed) >> (cp & 63)) & 1;
}

}  // namespace

bool quick_yes_throughout(UnicodeForm form, const icu::Normalizer2& n, std::string_view text) {
    QuickYesTable& t = g_tables[static_cast<int>(form)];
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            ++pos;
            // Runs of ASCII, eight bytes at a time.
            std::uint64_t w;
            while (text.size() - pos >= 8 &&
                   (std::memcpy(&w, text.data() + pos, 8), (w & 0x8080808080808080ull) == 0)) {
                pos += 8;
            }
            continue;
        }
        if (b >= 0xF0) return false;
        const DecodedChar c = decode_utf8(text, pos);
        if (!is_quick_yes(t, n, c.cp)) return false;
        pos += c.len;
    }
    return true;
}

}  // namespace vorix
