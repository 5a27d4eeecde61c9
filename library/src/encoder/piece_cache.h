#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/token_id.h"

namespace vorix {

// The ids of recent pieces, one direct-mapped table per thread, shared by the encoders that ask
// for it: pieces repeat (words of a text, indentation), and a hit costs two cache lines where
// merging costs a dozen pair lookups or more. An entry belongs to one encoder, told apart by the
// encoder's address and its serial (new for every encoder built), so that a later encoder at the
// same address never reads an older one's entries. Code that changes an encoder's tables in
// place gives it a new serial (or 0) first.

inline constexpr std::size_t kCachedPieceBytes = 32;

struct PieceCacheSlot {
    std::uint64_t key[kCachedPieceBytes / 8];  // the piece's bytes, zero-padded
    const void* owner;
    std::uint32_t serial;
    std::uint8_t length;  // 0: empty
    std::uint8_t count;
    TokenId ids[12];
};
static_assert(sizeof(PieceCacheSlot) == 96);

// A serial for a new encoder; never 0, which marks an encoder that does not use the cache.
std::uint32_t next_encoder_serial();

// The calling thread's slot for a piece of `length` bytes whose zero-padded bytes are `key`.
PieceCacheSlot& piece_cache_slot(const std::uint64_t (&key)[kCachedPieceBytes / 8],
                                 std::size_t length);

// Appends the ids of `piece` to `out`: from the cache when it holds them, else by
// `encode(piece, out)`, whose ids are then kept. Pieces longer than kCachedPieceBytes, and every
// piece of an encoder with serial 0, go straight to `encode`.
template <class Encode>
void encode_cached(const void* owner, std::uint32_t serial, std::string_view piece,
                   std::vector<TokenId>& out, Encode&& encode) {
    if (serial == 0 || piece.empty() || piece.size() > kCachedPieceBytes) {
        encode(piece, out);
        return;
    }
    std::uint64_t key[kCachedPieceBytes / 8] = {};
    std::memcpy(key, piece.data(), piece.size());
    PieceCacheSlot& slot = piece_cache_slot(key, piece.size());
    // Word by word, not memcmp: the library call costs more than the compare.
    static_assert(kCachedPieceBytes == 4 * 8, "the compare below names every word of the key");
    if (slot.length == piece.size() && slot.owner == owner && slot.serial == serial &&
        ((slot.key[0] ^ key[0]) | (slot.key[1] ^ key[1]) | (slot.key[2] ^ key[2]) |
         (slot.key[3] ^ key[3])) == 0) {
        out.insert(out.end(), slot.ids, slot.ids + slot.count);
        return;
    }
    const std::size_t before = out.size();
    encode(piece, out);
    const std::size_t count = out.size() - before;
    if (count > std::size(slot.ids)) return;
    std::memcpy(slot.key, key, sizeof key);
    slot.owner = owner;
    slot.serial = serial;
    slot.length = static_cast<std::uint8_t>(piece.size());
    slot.count = static_cast<std::uint8_t>(count);
    if (count != 0) std::memcpy(slot.ids, out.data() + before, count * sizeof(TokenId));
}

}  // namespace vorix
