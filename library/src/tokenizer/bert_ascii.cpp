#include "tokenizer/bert_ascii.h"

#include "tokenizer/bert_chars.h"
#include "tokenizer/tokenizer.h"

#include <algorithm>
#include <array>
#include <bit>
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
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        // Signed: bytes of 0x80 and above are negative, so below space too.
        const __m128i allowed =
            _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_or_si128(_mm_cmpeq_epi8(v, line_feed),
                                                              _mm_cmpeq_epi8(v, carriage_return)));
        const __m128i bad = _mm_or_si128(_mm_andnot_si128(allowed, _mm_cmplt_epi8(v, space)),
                                         _mm_cmpeq_epi8(v, del));
        const int mask = _mm_movemask_epi8(bad);
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i)
        if (!is_clean_ascii_byte(static_cast<unsigned char>(s[i]))) return i;
    return n;
}

// Words are cut and folded in windows of this many bytes (stretched to the end of a word), so
// that the buffers stay small whatever the span's length.
constexpr std::size_t kWindow = 16384;

// The bytes of `s` (folded when asked) into `folded`, followed by kWordPadding readable bytes,
// and two bits per byte into `masks` (zero beyond the end): in the even words, set for word
// bytes; in the odd ones, set for punctuation.
void classify(std::string_view s, bool fold, std::vector<char>& folded,
              std::vector<std::uint64_t>& masks) {
    const std::size_t n = s.size();
    // Grown only: the bytes past the end are never part of a word.
    if (folded.size() < n + kWordPadding) folded.resize(n + kWordPadding);
    masks.assign(2 * (n / 64 + 1), 0);
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    char* f = folded.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Only printable ASCII and whitespace come here: every byte is positive as a signed one.
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i a_below = _mm_set1_epi8('a' - 1), z_above = _mm_set1_epi8('z' + 1);
    const __m128i A_below = _mm_set1_epi8('A' - 1), Z_above = _mm_set1_epi8('Z' + 1);
    const __m128i d_below = _mm_set1_epi8('0' - 1), d_above = _mm_set1_epi8('9' + 1);
    const __m128i space = _mm_set1_epi8(' ');
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i lower = _mm_or_si128(v, case_bit);
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, a_below), _mm_cmplt_epi8(lower, z_above));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, d_below), _mm_cmplt_epi8(v, d_above));
        const __m128i word = _mm_or_si128(letter, digit);
        const __m128i visible = _mm_cmpgt_epi8(v, space);
        const auto bits =
            static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(word)));
        const auto punct = static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(word, visible))));
        masks[2 * (i >> 6)] |= bits << (i & 63);
        masks[2 * (i >> 6) + 1] |= punct << (i & 63);
        __m128i out = v;
        if (fold) {
            const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, A_below), _mm_cmplt_epi8(v, Z_above));
            out = _mm_add_epi8(v, _mm_and_si128(upper, case_bit));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(f + i), out);
    }
#endif
    for (; i < n; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << (i & 63);
        if (kWordByte[p[i]]) masks[2 * (i >> 6)] |= bit;
        else if (p[i] > ' ') masks[2 * (i >> 6) + 1] |= bit;
        f[i] = fold ? kFold[p[i]] : static_cast<char>(p[i]);
    }
}

// The ids of the window's words and punctuation from `out`, which has room for one id a byte
// and kMemoIds more; returns their end. Whitespace is dropped; punctuation is a piece of one
// byte.
TokenId* encode_window(const WordPieceEncoder& wp, WordMemo& memo, const char* f,
                       const std::uint64_t* masks, std::size_t n, TokenId* out) {
    // Gathered block by block (a block has 64 pieces at most), looked up a batch at a time.
    WordSpan spans[kWordBatch + 64];
    std::size_t count = 0;
    const std::size_t blocks = (n + 63) / 64;
    std::uint64_t carry = 0;  // whether the byte before the block is a word byte
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::uint64_t words = masks[2 * b];
        // The first byte of every word that starts in the block, and every punctuation byte.
        std::uint64_t pieces = (words & ~((words << 1) | carry)) | masks[2 * b + 1];
        carry = words >> 63;
        while (pieces != 0) {
            const unsigned at = static_cast<unsigned>(std::countr_zero(pieces));
            pieces &= pieces - 1;
            const std::size_t start = 64 * b + at;
            const std::uint64_t rest = ~words >> at;
            std::size_t len = 0;
            if (rest != 0) {
                len = static_cast<std::size_t>(std::countr_zero(rest));
                len += len == 0;  // punctuation
            } else {
                // The word runs on into the next blocks.
                std::size_t e = b + 1;
                while (e < blocks && masks[2 * e] == ~std::uint64_t{0}) ++e;
                const std::size_t end =
                    e < blocks ? 64 * e + static_cast<std::size_t>(std::countr_one(masks[2 * e]))
                               : n;
                len = end - start;
            }
            spans[count++] = WordSpan{start, len};
        }
        if (count >= kWordBatch) {
            out = encode_padded_words(wp, memo, f, spans, kWordBatch, out);
            count -= kWordBatch;
            std::copy(spans + kWordBatch, spans + kWordBatch + count, spans);
        }
    }
    return encode_padded_words(wp, memo, f, spans, count, out);
}

void encode_words(const WordPieceEncoder& wp, std::string_view s, bool fold,
                  std::vector<TokenId>& out) {
    if (s.empty()) return;
    thread_local std::vector<char> folded;
    thread_local std::vector<std::uint64_t> masks;
    thread_local std::vector<TokenId> ids;
    WordMemo& memo = word_memo();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t pos = 0;
    while (pos < s.size()) {
        // A window ends at a byte that is no word byte, so that no word is cut.
        std::size_t end = std::min(s.size(), pos + kWindow);
        while (end < s.size() && kWordByte[p[end]]) ++end;
        const std::string_view window = s.substr(pos, end - pos);
        classify(window, fold, folded, masks);
        if (ids.size() < word_id_room(window.size())) ids.resize(word_id_room(window.size()));
        TokenId* const last =
            encode_window(wp, memo, folded.data(), masks.data(), window.size(), ids.data());
        out.insert(out.end(), ids.data(), last);
        if (folded.size() > 4 * kWindow) {
            // One very long word: give its buffers back.
            std::vector<char>().swap(folded);
            std::vector<std::uint64_t>().swap(masks);
            std::vector<TokenId>().swap(ids);
        }
        pos = end;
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
    std::size_t bad = first_unclean(span, 0);  // the first byte from pos that is not clean
    while (pos < n) {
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
            bad = first_unclean(span, end);
            if (bad == n || bad - end > 64) break;
            end = bad;
        }
        const std::string_view region = span.substr(start, end - start);
        if (!encode_bert_by_chars(*wp, normalizer, region, out)) {
            const NormalizedText normalized = apply_normalizer(normalizer, region);
            encode_pretokenized_into(encoder, kind, nullptr, normalized.view(), out);
        }
        pos = end;
    }
    return true;
}

}  // namespace vorix
