#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "decoder/vocab.h"
#include "encoder/simple.h"
#include "encoder/tables.h"

namespace vorix {

// Token bytes -> id: every token of 2 bytes or more plus the chosen single-byte token of each
// byte value (from a binary tokenizer file: only the tokens of at most 16 bytes).
using PiecesMap = BytesMap<TokenId>;

// Ids of the byte-fallback tokens (texts such as <0x0A> that stand for one raw byte).
using ByteFallbackIds = absl::flat_hash_set<TokenId>;

inline std::array<std::uint64_t, 256> all_ascii_pairs() {
    std::array<std::uint64_t, 256> bits;
    bits.fill(~std::uint64_t{0});
    return bits;
}

// BPE over Unicode text tokens with byte fallback: one symbol per character, merges by rank
// through a radix heap.
struct SentencePieceEncoder {
    // 32 bits: a 16-bit length would wrap for tokens of 64 KiB or more and break the staleness
    // test of the merge queue.
    std::vector<std::uint32_t> token_lengths;
    MergeMap merge_map;
    PiecesMap pieces_map;
    std::uint64_t base_count = 256;
    std::uint64_t vocab_count = 0;
    ByteTable byte_table = empty_byte_table();
    // The tokens of 2 to 4 bytes by (length << 32 | bytes, first byte lowest) -> (id, 0): the
    // one-character symbols of a piece, found without hashing text.
    MergeMap char_ids;
    // No token holds the word mark U+2581 (▁) after anything but another ▁. Then no symbol
    // ever spans the start of a ▁ that follows other text, no merge crosses it, and the merges
    // inside each word from there on come in the same order as over the whole piece: each word
    // is encoded by itself, its symbols in a few cache lines.
    bool cuts_at_word_starts = false;
    // Bit a * 128 + b set when some token holds the ASCII bytes a, b side by side (all set until
    // the token bytes are known). Where no token does, no symbol ever spans the two: the piece
    // is cut between them as well.
    std::array<std::uint64_t, 256> ascii_pairs = all_ascii_pairs();
    // Set by the constructors (next_encoder_serial): the encoder's entries in the per-thread
    // piece cache; 0 keeps it out of the cache.
    std::uint32_t serial = 0;
};

// One working symbol of a piece; the id kNoToken marks a symbol merged into its left neighbour.
struct MergeSymbol {
    TokenId id = kNoToken;
    std::uint32_t prev = 0xFFFFFFFFu;
    std::uint32_t next = 0xFFFFFFFFu;
};

// A candidate merge: its pair's rank and the place of its left symbol. It is stale when that
// symbol has been merged away or its pair with the next living symbol no longer has that rank
// (a rank names one pair). Eight bytes, since a long piece queues about one per byte.
struct MergeQueueEntry {
    std::uint64_t key = 0;  // rank << 32 | index of the left symbol
};

// Monotone priority queue: entries in buckets by the highest bit in which their key differs from
// the last popped key. Keys below the last popped key (a merge can make a pair of lower rank
// available) wait in a small binary heap that is always served first.
struct RadixHeap {
    std::array<std::vector<MergeQueueEntry>, 65> buckets;
    std::vector<MergeQueueEntry> below;
    std::uint64_t last = 0;
    std::size_t size = 0;
};

void radix_heap_push(RadixHeap& heap, const MergeQueueEntry& entry);
// Removes and returns an entry with the smallest key; the heap must not be empty.
MergeQueueEntry radix_heap_pop(RadixHeap& heap);

// Symbol indices are u32 with 0xFFFFFFFF for "none", so a piece must stay below 4 GiB.
inline constexpr std::uint64_t kSentencePieceMaxPiece = 0xFFFFFFFFull;

std::pair<SentencePieceEncoder, DecodeTable> sentencepiece_encoder_from_json(
    const std::vector<VocabEntry>& entries, const std::vector<MergePair>& merges,
    std::uint64_t base_count, const ByteFallbackIds& byte_fallback_ids);

// The merge map of a binary file's merge records: ranks are their positions, and of two
// records of one pair the first stays.
MergeMap sentencepiece_merge_map(std::span<const MergeRecord> merges);

// Without the token bytes (`vocab` null) words are not cut apart: slower, same ids.
SentencePieceEncoder sentencepiece_encoder_from_tkz(MergeMap merge_map,
                                                    const ByteTable& byte_table,
                                                    PiecesMap pieces_map,
                                                    std::vector<std::uint32_t> token_lengths,
                                                    std::uint64_t vocab_count,
                                                    std::uint64_t base_count,
                                                    const DecoderVocab* vocab = nullptr);

std::vector<MergeSymbol> sentencepiece_build_symbols(const SentencePieceEncoder& encoder,
                                                     std::string_view piece);
void sentencepiece_seed_heap(const SentencePieceEncoder& encoder,
                             const std::vector<MergeSymbol>& symbols, RadixHeap& heap);
void sentencepiece_run_merges(const SentencePieceEncoder& encoder,
                              std::vector<MergeSymbol>& symbols, RadixHeap& heap);

// Appends the ids of one piece to `out`. Bytes without any token are dropped. A piece of 4 GiB
// or more is refused with an InternalFault rather than mis-indexed.
void encode_sentencepiece_into(const SentencePieceEncoder& encoder, std::string_view piece,
                               std::vector<TokenId>& out);

inline std::vector<TokenId> encode_sentencepiece(const SentencePieceEncoder& encoder,
                                                 std::string_view piece) {
    std::vector<TokenId> ids;
    encode_sentencepiece_into(encoder, piece, ids);
    return ids;
}

}  // namespace vorix
