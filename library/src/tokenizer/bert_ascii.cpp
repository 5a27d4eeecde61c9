#include "tokenizer/bert_ascii.h"

#include "tokenizer/tokenizer.h"

#include <array>
#include <cstdint>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorix {

namespace {

// Bytes that a word of the ASCII road is made of: letters and digits. In printable ASCII every
// other byte is whitespace (dropped) or punctuation (a piece of its own).
constexpr std::array<bool, 256> kWordByte = [] {
    std::array<bool, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    return t;
}();

constexpr std::array<char, 256> kFold = [] {
    std::array<char, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = static_cast<char>(b >= 'A' && b <= 'Z' ? b | 0x20 : b);
    return t;
}();

bool is_clean_ascii_byte(unsigned char b) {
    return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r';
}

bool is_ascii_space(unsigned char b) {
    return b == ' ' || b == '\t' || b == '\n' || b == '\r';
}

// The first byte from `i` that is not printable ASCII, tab, line feed or carriage return, or the
// end.
std::size_t first_unclean(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        // Signed: bytes of 0x80 and above are negative, so below space too.
        const int low = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)));
        if (low == 0) continue;
        for (int m = low; m != 0; m &= m - 1)
            if (!is_clean_ascii_byte(static_cast<unsigned char>(s[i + __builtin_ctz(m)])))
                return i + static_cast<std::size_t>(__builtin_ctz(m));
    }
#endif
    for (; i < n; ++i)
        if (!is_clean_ascii_byte(static_cast<unsigned char>(s[i]))) return i;
    return n;
}

void encode_words(const WordPieceEncoder& wp, std::string_view s, bool fold,
                  std::vector<TokenId>& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::string long_word;
    char buffer[64];
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (!kWordByte[b]) {
            // Whitespace is dropped; any other byte left is punctuation, alone.
            if (b > 0x20) out.push_back(wp.byte_table[b]);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && kWordByte[p[j]]) ++j;
        const std::string_view word = s.substr(i, j - i);
        if (!fold) {
            encode_wordpiece_into(wp, word, out);
        } else if (word.size() <= sizeof buffer) {
            for (std::size_t k = 0; k < word.size(); ++k) buffer[k] = kFold[p[i + k]];
            encode_wordpiece_into(wp, std::string_view(buffer, word.size()), out);
        } else {
            long_word.resize(word.size());
            for (std::size_t k = 0; k < word.size(); ++k) long_word[k] = kFold[p[i + k]];
            encode_wordpiece_into(wp, long_word, out);
        }
        i = j;
    }
}

}  // namespace

bool encode_bert_ascii_into(const Encoder& encoder, NormalizerKind normalizer,
                            PreTokenizerKind kind, std::string_view span,
                            std::vector<TokenId>& out) {
    if (kind != PreTokenizerKind::Bert) return false;
    const auto* wp = std::get_if<WordPieceEncoder>(&encoder.model);
    if (wp == nullptr) return false;
    if (normalizer != NormalizerKind::BertLowercase && normalizer != NormalizerKind::BertClean &&
        normalizer != NormalizerKind::Identity)
        return false;
    const bool fold = normalizer == NormalizerKind::BertLowercase;
    const std::size_t n = span.size();
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(span[i]); };
    std::size_t pos = 0;
    while (pos < n) {
        const std::size_t bad = first_unclean(span, pos);
        if (bad == n) {
            encode_words(*wp, span.substr(pos), fold, out);
            break;
        }
        // The words around other bytes take the general road, cut at ASCII whitespace: every
        // normalizer here keeps it as a boundary (it stays whitespace, and decomposition never
        // reorders across it), so the pieces on both sides are those of the whole span.
        std::size_t start = bad;
        while (start > pos && !is_ascii_space(byte(start - 1))) --start;
        encode_words(*wp, span.substr(pos, start - pos), fold, out);
        std::size_t end = bad;
        for (;;) {
            while (end < n && !is_ascii_space(byte(end))) ++end;
            // Short clean stretches between such words join them, so that scripts other than
            // Latin go to the general road in long spans rather than word by word.
            const std::size_t next = first_unclean(span, end);
            if (next == n || next - end > 64) break;
            end = next;
        }
        const NormalizedText normalized = apply_normalizer(normalizer, span.substr(start, end - start));
        encode_pretokenized_into(encoder, kind, nullptr, normalized.view(), out);
        pos = end;
    }
    return true;
}

}  // namespace vorix
