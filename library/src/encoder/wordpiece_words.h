#pragma once

// Whole words as keys for WordPiece: most words of a text are tokens themselves, and the rest
// repeat. A word of up to 32 bytes is one key of four words, zero beyond its length, made with
// two 16-byte loads and masks from a buffer that stays readable for 32 bytes past the word's
// start; no byte loop and no branch on the length.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/token_id.h"

namespace vorix {

inline constexpr std::size_t kWordKeyMax = 32;   // longest word with a key
inline constexpr std::size_t kWholeWordMax = 16;  // longest word looked up among the tokens
// Readable bytes a buffer keeps past the end of its last word, for the key loads.
inline constexpr std::size_t kWordPadding = kWordKeyMax;

struct alignas(16) WordKey32 {
    std::uint64_t w[4];
};

namespace wordpiece_words_detail {

// 32 bytes of 0xFF, then 32 of zero: the 32 bytes from kKeep + 32 - n keep the first n.
alignas(64) inline constexpr unsigned char kKeep[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace wordpiece_words_detail

// The key of the `n` bytes at `p` (1 <= n <= kWordKeyMax); the 32 bytes from `p` are readable.
inline WordKey32 padded_word_key(const char* p, std::size_t n) {
    using wordpiece_words_detail::kKeep;
    WordKey32 k;
#if defined(__SSE2__)
    const unsigned char* keep = kKeep + kWordKeyMax - n;
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep)));
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 16)));
    _mm_store_si128(reinterpret_cast<__m128i*>(&k.w[0]), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(&k.w[2]), b);
#else
    unsigned char buf[kWordKeyMax] = {};
    std::memcpy(buf, p, n);
    std::memcpy(k.w, buf, sizeof buf);
#endif
    return k;
}

struct alignas(32) WholeWordSlot {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    std::uint64_t len = 0;  // 0: empty
    TokenId id = 0;
};

// Two slots in one cache line, filled in order.
struct alignas(64) WholeWordBucket {
    WholeWordSlot slots[2];
};

// Every token of at most kWholeWordMax bytes -> its id (a later equal token replaces the earlier):
// open addressing over buckets, at most half the slots in use, so that nearly every word is
// answered by its first bucket, both slots compared at once.
struct WholeWordTable {
    std::vector<WholeWordBucket> buckets;  // a power of two
    std::uint64_t seed = 0;

    std::size_t hash_index(std::uint64_t lo, std::uint64_t hi, std::uint64_t len) const {
        __extension__ using Wide = unsigned __int128;
        const Wide m = static_cast<Wide>(lo ^ seed) * (hi ^ (0x9E3779B97F4A7C15ull + len));
        return static_cast<std::size_t>(static_cast<std::uint64_t>(m) ^
                                        static_cast<std::uint64_t>(m >> 64)) &
               (buckets.size() - 1);
    }

    // The id of the word of `len` bytes (1..kWholeWordMax) with key `k`, or kNoToken; `i` is its
    // hash_index.
    TokenId find_from(const WordKey32& k, std::size_t len, std::size_t i) const {
        const std::size_t mask = buckets.size() - 1;
        const WholeWordBucket* table = buckets.data();
        for (;; i = (i + 1) & mask) {
            const WholeWordSlot* s = table[i].slots;
            const bool first = ((s[0].lo ^ k.w[0]) | (s[0].hi ^ k.w[1]) | (s[0].len ^ len)) == 0;
            const bool second = ((s[1].lo ^ k.w[0]) | (s[1].hi ^ k.w[1]) | (s[1].len ^ len)) == 0;
            if (first | second) return first ? s[0].id : s[1].id;
            if (s[1].len == 0) return kNoToken;
        }
    }

    TokenId find(const WordKey32& k, std::size_t len) const {
        if (buckets.empty()) return kNoToken;
        return find_from(k, len, hash_index(k.w[0], k.w[1], len));
    }
};

// From every token's bytes in id order.
WholeWordTable whole_word_table(const std::vector<std::string_view>& tokens);

}  // namespace vorix
