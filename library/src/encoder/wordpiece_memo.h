#pragma once

// The ids of recent words that are no token of their own, one two-way set-associative table per
// thread for the WordPiece encoders: words repeat within and across texts, and a hit costs one
// cache line where the longest-match walk costs one or more per byte. An entry belongs to one
// encoder, told apart by its serial (new for every encoder built), so a later encoder never reads
// an earlier one's entries.

#include <cstddef>
#include <cstdint>

#include "common/token_id.h"
#include "encoder/wordpiece_words.h"

namespace vorix {

inline constexpr std::size_t kMemoIds = 6;  // words of more pieces are walked every time

struct alignas(64) WordMemoSlot {
    WordKey32 key;
    std::uint32_t serial;  // 0: empty
    std::uint8_t len;
    std::uint8_t count;
    TokenId ids[kMemoIds];
};
static_assert(sizeof(WordMemoSlot) == 64);

inline constexpr unsigned kWordMemoBits = 16;  // 65,536 slots, 4 MiB a thread

// A thread's memo: 1 << kWordMemoBits slots, and how its last batch of words was looked up.
struct WordMemo {
    WordMemoSlot* slots = nullptr;
    bool memo_first = false;  // see encode_padded_words
};

// The calling thread's memo, made on its first call: fetched once per text, since a thread-local
// costs a call in a shared library.
WordMemo& word_memo();

// The two slots of the set of a key: neighbours, in one 128-byte block. `way` is the one a new
// entry takes when both are in use: fixed per key, so that keys that share a set and keep
// returning in turn still hit in the other way.
struct WordMemoSet {
    WordMemoSlot* slots;
    std::size_t way;
};

inline WordMemoSet word_memo_set(WordMemoSlot* memo, const WordKey32& k, std::size_t len) {
    __extension__ using Wide = unsigned __int128;
    const Wide m = static_cast<Wide>(k.w[0] ^ (k.w[2] * 0xC2B2AE3D27D4EB4Full) ^ len) *
                   (k.w[1] ^ (k.w[3] * 0x165667B19E3779F9ull) ^ 0x9E3779B97F4A7C15ull);
    const auto h = static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
    return {memo + 2 * (h & ((std::size_t{1} << (kWordMemoBits - 1)) - 1)), (h >> 63) & 1};
}

inline bool word_memo_holds(const WordMemoSlot& s, std::uint32_t serial, const WordKey32& k,
                            std::size_t len) {
    return s.serial == serial && s.len == len &&
           ((s.key.w[0] ^ k.w[0]) | (s.key.w[1] ^ k.w[1]) | (s.key.w[2] ^ k.w[2]) |
            (s.key.w[3] ^ k.w[3])) == 0;
}

}  // namespace vorix
