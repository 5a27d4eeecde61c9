#include "impls/bert.h"

#include "impls/runs.h"

namespace vorix {

namespace {

using namespace scan;

bool ascii_word_byte(std::uint32_t b) { return is_ascii_letter(b) || is_ascii_digit(b); }

// A non-ASCII character that ends a word (or, for the last two, stands alone).
bool wide_breaks_word(char32_t cp, std::uint16_t bits) {
    return (bits & (kWhitespaceBit | unicode::kPunctuation)) != 0 || is_cjk(cp);
}

}  // namespace

bool scan_bert(std::string_view t, std::size_t p, std::size_t& start, std::size_t& end) {
    const std::size_t n = t.size();
    // Whitespace before the piece.
    Char c{0, 0, 0};
    for (;; p += c.len) {
        if (p >= n) return false;
        c = char_at(t, p);
        if (c.len == 1 ? !is_ascii_whitespace(c.cp) : !bits_whitespace(c.bits)) break;
    }
    start = p;
    if (c.len == 1 ? is_ascii_punctuation(c.cp)
                   : ((c.bits & unicode::kPunctuation) != 0 || is_cjk(c.cp))) {
        end = p + c.len;
        return true;
    }
    // A word: its first character is anything left; later ones must be ASCII letters or digits,
    // or non-ASCII characters that are neither whitespace, punctuation nor CJK.
    p += c.len;
    while (p < n) {
        const std::uint32_t b = byte_at(t, p);
        if (b < 0x80) {
            // Most words are ASCII: skip their letters and digits in one stretch.
            if (!ascii_word_byte(b)) break;
            ++p;
            while (p < n && ascii_word_byte(byte_at(t, p))) ++p;
            continue;
        }
        const DecodedChar d = decode_utf8(t, p);
        if (wide_breaks_word(d.cp, char_bits(d.cp))) break;
        p += d.len;
    }
    end = p;
    return true;
}

}  // namespace vorix
