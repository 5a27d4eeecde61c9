#include "encoder/sentencepiece.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "common/internal_fault.h"
#include "encoder/piece_cache.h"
#include "common/parallel.h"

namespace vorix {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

std::size_t bucket_of(std::uint64_t key, std::uint64_t last) {
    if (key == last) return 0;
    return 64 - static_cast<std::size_t>(std::countl_zero(key ^ last));
}

constexpr std::size_t kKeptBucketEntries = 4096;

// Min-heap order for the below list.
bool later_key(const MergeQueueEntry& a, const MergeQueueEntry& b) { return a.key > b.key; }

}  // namespace

void radix_heap_push(RadixHeap& heap, const MergeQueueEntry& entry) {
    if (entry.key < heap.last) {
        heap.below.push_back(entry);
        std::push_heap(heap.below.begin(), heap.below.end(), later_key);
    } else {
        heap.buckets[bucket_of(entry.key, heap.last)].push_back(entry);
    }
    ++heap.size;
}

MergeQueueEntry radix_heap_pop(RadixHeap& heap) {
    --heap.size;
    // Every bucketed key is at least the last popped key, every waiting one below it.
    if (!heap.below.empty()) {
        std::pop_heap(heap.below.begin(), heap.below.end(), later_key);
        MergeQueueEntry e = heap.below.back();
        heap.below.pop_back();
        return e;
    }
    std::size_t j = 0;
    while (heap.buckets[j].empty()) ++j;
    std::vector<MergeQueueEntry>& bucket = heap.buckets[j];
    if (j == 0) {
        MergeQueueEntry e = bucket.back();
        bucket.pop_back();
        return e;
    }
    std::size_t best = 0;
    for (std::size_t k = 1; k < bucket.size(); ++k)
        if (bucket[k].key < bucket[best].key) best = k;
    MergeQueueEntry e = bucket[best];
    bucket[best] = bucket.back();
    bucket.pop_back();
    heap.last = e.key;
    // The rest now differ from the new last key in a lower bit: they move to lower buckets.
    for (const MergeQueueEntry& moved : bucket)
        heap.buckets[bucket_of(moved.key, heap.last)].push_back(moved);
    // A long piece passes most of its entries through a few buckets: one that has emptied gives
    // its room back rather than hold it beside the buckets now filling.
    if (bucket.capacity() > kKeptBucketEntries) std::vector<MergeQueueEntry>().swap(bucket);
    else bucket.clear();
    return e;
}

namespace {

constexpr std::string_view kWordMark = "\xE2\x96\x81";  // U+2581

bool ends_with_word_mark(std::string_view text, std::size_t end) {
    return end >= 3 && text.substr(end - 3, 3) == kWordMark;
}

// Key of a character symbol's bytes in `char_ids`.
std::uint64_t char_key(const char* bytes, std::size_t len) {
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < len; ++i)
        packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return (static_cast<std::uint64_t>(len) << 32) | packed;
}

void build_char_ids(SentencePieceEncoder& enc) {
    enc.serial = next_encoder_serial();
    enc.char_ids.clear();
    std::size_t count = 0;
    for (const auto& entry : enc.pieces_map)
        if (entry.first.size() >= 2 && entry.first.size() <= 4) ++count;
    enc.char_ids.reserve(count);
    for (const auto& [bytes, id] : enc.pieces_map)
        if (bytes.size() >= 2 && bytes.size() <= 4)
            enc.char_ids.insert_or_assign(char_key(bytes.data(), bytes.size()), MergeValue{id, 0});
}

// Whether no token holds ▁ after anything but another ▁, over tokens 0 to count - 1, token_at(i)
// giving the bytes of token i.
template <class TokenAt>
bool cuts_at_word_starts_in(std::size_t count, const TokenAt& token_at) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view t = token_at(i);
        for (std::size_t at = t.find(kWordMark, 1); at != std::string_view::npos;
             at = t.find(kWordMark, at + 1))
            if (!ends_with_word_mark(t, at)) return false;
    }
    return true;
}

// The ASCII byte pairs that some token holds side by side.
template <class TokenAt>
std::array<std::uint64_t, 256> ascii_pairs_in(std::size_t count, const TokenAt& token_at) {
    std::array<std::uint64_t, 256> bits{};
    for (std::size_t k = 0; k < count; ++k) {
        const std::string_view token = token_at(k);
        for (std::size_t i = 1; i < token.size(); ++i) {
            const auto a = static_cast<unsigned char>(token[i - 1]);
            const auto b = static_cast<unsigned char>(token[i]);
            if ((a | b) >= 0x80) continue;
            const unsigned bit = a * 128u + b;
            bits[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        }
    }
    return bits;
}

}  // namespace

std::pair<SentencePieceEncoder, DecodeTable> sentencepiece_encoder_from_json(
    const std::vector<VocabEntry>& entries, const std::vector<MergePair>& merges,
    std::uint64_t base_count, const ByteFallbackIds& byte_fallback_ids) {
    SentencePieceEncoder enc;
    DecodeTable decode_table = build_decode_table(entries);
    {
        BytesMap<TokenId> vocab_map = build_vocab_map(entries);
        enc.merge_map.reserve(merges.size());
        std::string joined;
        for (std::size_t k = 0; k < merges.size() && k < 0xFFFFFFFFu; ++k) {
            auto [left, right] = merges[k];
            // Ranks are list positions; a skipped merge still uses up its position.
            if (left >= decode_table.size() || right >= decode_table.size()) continue;
            joined.assign(decode_table[left]);
            joined.append(decode_table[right]);
            auto it = vocab_map.find(joined);
            if (it == vocab_map.end()) continue;
            enc.merge_map.try_emplace(pair_key(left, right),
                                      MergeValue{it->second, static_cast<std::uint32_t>(k)});
        }
    }

    // A real one-byte token beats a byte-fallback token of the same byte, whatever the ids.
    const bool has_fallback = !byte_fallback_ids.empty();
    std::array<bool, 256> slot_is_fallback{};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& b = entries[i].bytes;
        if (b.size() != 1) continue;
        const auto byte = static_cast<unsigned char>(b[0]);
        TokenId& slot = enc.byte_table[byte];
        const auto id = static_cast<TokenId>(i);
        if (!has_fallback) {
            if (slot == kNoToken) slot = id;
            continue;
        }
        const bool fallback = byte_fallback_ids.contains(entries[i].id);
        if (slot == kNoToken || (!fallback && slot_is_fallback[byte])) {
            slot = id;
            slot_is_fallback[byte] = fallback;
        }
    }

    enc.token_lengths.reserve(entries.size());
    for (const VocabEntry& e : entries)
        enc.token_lengths.push_back(
            static_cast<std::uint32_t>(std::min<std::size_t>(e.bytes.size(), 0xFFFFFFFFu)));

    enc.pieces_map.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].bytes.size() >= 2)
            enc.pieces_map.insert_or_assign(entries[i].bytes, static_cast<TokenId>(i));
    for (int b = 0; b < 256; ++b)
        if (enc.byte_table[b] != kNoToken)
            enc.pieces_map.insert_or_assign(std::string(1, static_cast<char>(b)),
                                            enc.byte_table[b]);

    enc.base_count = base_count;
    enc.vocab_count = entries.size();
    build_char_ids(enc);
    const auto token_at = [&](std::size_t i) { return std::string_view(decode_table[i]); };
    enc.cuts_at_word_starts = cuts_at_word_starts_in(decode_table.size(), token_at);
    enc.ascii_pairs = ascii_pairs_in(decode_table.size(), token_at);
    return {std::move(enc), std::move(decode_table)};
}

MergeMap sentencepiece_merge_map(std::span<const MergeRecord> merges) {
    MergeMap map;
    const std::size_t usable = std::min<std::size_t>(merges.size(), 0xFFFFFFFFu);
    map.reserve(usable);
    for (std::size_t k = 0; k < usable; ++k) {
        const MergeRecord& m = merges[k];
        map.try_emplace(pair_key(m.left, m.right),
                        MergeValue{m.merged, static_cast<std::uint32_t>(k)});
    }
    return map;
}

SentencePieceEncoder sentencepiece_encoder_from_tkz(MergeMap merge_map,
                                                    const ByteTable& byte_table,
                                                    PiecesMap pieces_map,
                                                    std::vector<std::uint32_t> token_lengths,
                                                    std::uint64_t vocab_count,
                                                    std::uint64_t base_count,
                                                    const DecoderVocab* vocab) {
    SentencePieceEncoder enc;
    enc.merge_map = std::move(merge_map);
    enc.byte_table = byte_table;
    enc.pieces_map = std::move(pieces_map);
    enc.token_lengths = std::move(token_lengths);
    enc.vocab_count = vocab_count;
    enc.base_count = base_count;
    // The character ids (from the pieces map) beside what the token bytes tell: each strand
    // writes its own fields.
    run_scoped<char>(2, [&](std::size_t part) {
        if (part == 0) {
            build_char_ids(enc);
        } else if (vocab != nullptr) {
            const auto token_at = [&](std::size_t i) {
                return token_view(*vocab, static_cast<TokenId>(i));
            };
            enc.cuts_at_word_starts = cuts_at_word_starts_in(vocab_size(*vocab), token_at);
            enc.ascii_pairs = ascii_pairs_in(vocab_size(*vocab), token_at);
        }
        return char{0};
    });
    return enc;
}

namespace {

std::size_t utf8_length_from_lead(unsigned char b) {
    if (b < 0x80) return 1;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    return 4;
}

void build_symbols_into(const SentencePieceEncoder& enc, std::string_view piece,
                        std::vector<MergeSymbol>& symbols) {
    symbols.clear();
    symbols.reserve(piece.size());
    const std::size_t n = piece.size();
    const bool use_pieces = !enc.pieces_map.empty();
    std::size_t pos = 0;
    while (pos < n) {
        const auto b = static_cast<unsigned char>(piece[pos]);
        std::size_t consumed = 1;
        TokenId id = kNoToken;
        bool found = false;
        if (use_pieces) {
            const std::size_t e = std::min(utf8_length_from_lead(b), n - pos);
            auto it = enc.pieces_map.find(piece.substr(pos, e));
            if (it != enc.pieces_map.end()) {
                id = it->second;
                consumed = e;
                found = true;
            }
        }
        if (!found) id = enc.byte_table[b];
        pos += consumed;
        if (id == kNoToken) continue;
        MergeSymbol s;
        s.id = id;
        if (!symbols.empty()) {
            s.prev = static_cast<std::uint32_t>(symbols.size() - 1);
            symbols.back().next = static_cast<std::uint32_t>(symbols.size());
        }
        symbols.push_back(s);
    }
}

// Scratch above this many symbols is released after the piece.
constexpr std::size_t kKeptScratch = std::size_t{1} << 16;

void reset_heap(RadixHeap& heap) {
    for (auto& bucket : heap.buckets) bucket.clear();
    heap.below.clear();
    heap.last = 0;
    heap.size = 0;
}

void push_pair(const SentencePieceEncoder& enc, const std::vector<MergeSymbol>& symbols,
               std::uint32_t left, std::uint32_t right, RadixHeap& heap) {
    auto it = enc.merge_map.find(pair_key(symbols[left].id, symbols[right].id));
    if (it == enc.merge_map.end()) return;
    radix_heap_push(heap, MergeQueueEntry{(std::uint64_t{it->second.rank} << 32) | left});
}

}  // namespace

std::vector<MergeSymbol> sentencepiece_build_symbols(const SentencePieceEncoder& encoder,
                                                     std::string_view piece) {
    std::vector<MergeSymbol> symbols;
    build_symbols_into(encoder, piece, symbols);
    return symbols;
}

void sentencepiece_seed_heap(const SentencePieceEncoder& encoder,
                             const std::vector<MergeSymbol>& symbols, RadixHeap& heap) {
    if (encoder.merge_map.empty()) return;
    for (std::size_t j = 0; j + 1 < symbols.size(); ++j)
        push_pair(encoder, symbols, static_cast<std::uint32_t>(j),
                  static_cast<std::uint32_t>(j + 1), heap);
}

void sentencepiece_run_merges(const SentencePieceEncoder& encoder,
                              std::vector<MergeSymbol>& symbols, RadixHeap& heap) {
    while (heap.size > 0) {
        const MergeQueueEntry e = radix_heap_pop(heap);
        const auto l = static_cast<std::uint32_t>(e.key & 0xFFFFFFFFu);
        MergeSymbol& left = symbols[l];
        // Stale: the left symbol merged away, or its pair is another one now.
        if (left.id == kNoToken || left.next == kNone) continue;
        const std::uint32_t r = left.next;
        MergeSymbol& right = symbols[r];
        auto it = encoder.merge_map.find(pair_key(left.id, right.id));
        if (it == encoder.merge_map.end() || it->second.rank != (e.key >> 32)) continue;
        left.id = it->second.merged;
        left.next = right.next;
        right.id = kNoToken;
        if (left.next != kNone) symbols[left.next].prev = l;
        if (left.prev != kNone && symbols[left.prev].id != kNoToken)
            push_pair(encoder, symbols, left.prev, l, heap);
        if (left.next != kNone && symbols[left.next].id != kNoToken)
            push_pair(encoder, symbols, l, left.next, heap);
    }
}

namespace {

// The id of the character symbol at `pos` and the bytes it takes; kNoToken for a byte without
// any token. The same symbols as build_symbols_into.
std::pair<TokenId, std::size_t> char_symbol(const SentencePieceEncoder& enc, std::string_view text,
                                            std::size_t pos) {
    const auto b = static_cast<unsigned char>(text[pos]);
    const std::size_t e = std::min(utf8_length_from_lead(b), text.size() - pos);
    if (e > 1 && !enc.pieces_map.empty()) {
        if (const MergeSlot* slot = enc.char_ids.find_slot(char_key(text.data() + pos, e)))
            return {slot->second.merged, e};
    }
    return {enc.byte_table[b], 1};
}

// Words of up to this many bytes are merged in arrays on the stack; longer ones through the heap.
constexpr std::size_t kShortWord = 64;

std::uint64_t pair_order(const SentencePieceEncoder& enc, TokenId left, TokenId right) {
    const MergeSlot* slot = enc.merge_map.find_slot(pair_key(left, right));
    if (slot == nullptr) return ~std::uint64_t{0};
    return (std::uint64_t{slot->second.rank} << 32) | slot->second.merged;
}

// BPE of a short word: the lowest-ranked pair, leftmost among equals (one pair has one rank), is
// merged until no pair merges, with the pairs' ranks kept beside the symbols.
void encode_short_word(const SentencePieceEncoder& enc, std::string_view word,
                       std::vector<TokenId>& out) {
    TokenId ids[kShortWord];
    std::uint64_t order[kShortWord];  // rank << 32 | merged id of (ids[i], ids[i + 1])
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < word.size();) {
        const auto [id, consumed] = char_symbol(enc, word, pos);
        pos += consumed;
        if (id != kNoToken) ids[n++] = id;
    }
    if (n == 0) return;
    for (std::size_t i = 0; i + 1 < n; ++i) order[i] = pair_order(enc, ids[i], ids[i + 1]);
    while (n > 1) {
        std::size_t best = 0;
        for (std::size_t i = 1; i + 1 < n; ++i)
            if (order[i] < order[best]) best = i;
        if (order[best] == ~std::uint64_t{0}) break;
        ids[best] = static_cast<TokenId>(order[best]);
        --n;
        for (std::size_t i = best + 1; i < n; ++i) {
            ids[i] = ids[i + 1];
            order[i] = order[i + 1];
        }
        if (best > 0) order[best - 1] = pair_order(enc, ids[best - 1], ids[best]);
        if (best + 1 < n) order[best] = pair_order(enc, ids[best], ids[best + 1]);
    }
    out.insert(out.end(), ids, ids + n);
}

// Per-thread scratch of the heap road: no allocation per piece once the buffers have grown.
struct HeapScratch {
    std::vector<MergeSymbol> symbols;
    RadixHeap heap;
};

void encode_with_heap(const SentencePieceEncoder& enc, std::string_view piece,
                      std::vector<TokenId>& out) {
    thread_local HeapScratch scratch;
    std::vector<MergeSymbol>& symbols = scratch.symbols;
    RadixHeap& heap = scratch.heap;
    reset_heap(heap);
    build_symbols_into(enc, piece, symbols);
    sentencepiece_seed_heap(enc, symbols, heap);
    sentencepiece_run_merges(enc, symbols, heap);
    for (std::uint32_t i = 0; i != kNone && i < symbols.size(); i = symbols[i].next)
        if (symbols[i].id != kNoToken) out.push_back(symbols[i].id);
    // A huge piece must not pin its scratch to the thread for good.
    if (symbols.capacity() > kKeptScratch) {
        std::vector<MergeSymbol>().swap(symbols);
        heap = RadixHeap{};
    }
}

void encode_word(const SentencePieceEncoder& enc, std::string_view word,
                 std::vector<TokenId>& out) {
    encode_cached(&enc, enc.serial, word, out, [&](std::string_view w, std::vector<TokenId>& o) {
        if (w.size() <= kShortWord) encode_short_word(enc, w, o);
        else encode_with_heap(enc, w, o);
    });
}

// The end of the word that starts at `from`: the next place no symbol can span (before a ▁
// that follows other text, or between two ASCII bytes that no token holds side by side), or the
// piece's end.
std::size_t word_end(const SentencePieceEncoder& enc, std::string_view piece, std::size_t from) {
    const auto* text = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t n = piece.size();
    for (std::size_t p = from + 1; p < n; ++p) {
        const unsigned a = text[p - 1], b = text[p];
        if ((a | b) < 0x80) {
            const unsigned bit = a * 128u + b;
            if (((enc.ascii_pairs[bit >> 6] >> (bit & 63)) & 1) == 0) return p;
        } else if (b == 0xE2 && enc.cuts_at_word_starts && piece.substr(p, 3) == kWordMark &&
                   !ends_with_word_mark(piece, p)) {
            return p;
        }
    }
    return n;
}

}  // namespace

void encode_sentencepiece_into(const SentencePieceEncoder& enc, std::string_view piece,
                               std::vector<TokenId>& out) {
    if (piece.empty()) return;
    if (!enc.pieces_map.empty()) {
        auto it = enc.pieces_map.find(piece);
        if (it != enc.pieces_map.end()) {
            out.push_back(it->second);
            return;
        }
    }
    if (piece.size() >= kSentencePieceMaxPiece) {
        throw InternalFault("SentencePiece encoder: a piece of 4 GiB or more cannot be encoded");
    }
    // At most one id a byte; a huge piece grows its ids as they come.
    if (piece.size() <= (std::size_t{1} << 20)) out.reserve(out.size() + piece.size());
    for (std::size_t start = 0; start < piece.size();) {
        const std::size_t end = word_end(enc, piece, start);
        encode_word(enc, piece.substr(start, end - start), out);
        start = end;
    }
}

}  // namespace vorix
