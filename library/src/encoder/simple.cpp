#include "encoder/simple.h"

#include <algorithm>
#include <limits>

#include "encoder/piece_cache.h"

namespace vorix {

namespace {

// From the finished encoder.
void add_run_table(SimpleEncoder& enc) {
    rebuild_run_table(enc.runs, [&](std::string_view piece, std::vector<TokenId>& out) {
        encode_simple_into(enc, piece, out);
    });
}

}  // namespace

std::pair<SimpleEncoder, DecodeTable> simple_encoder_from_json(
    const std::vector<VocabEntry>& entries, const std::vector<MergePair>& merges,
    std::uint64_t base_count) {
    SimpleEncoder enc;
    DecodeTable decode_table = build_decode_table(entries);
    enc.byte_table = build_byte_table(entries);
    {
        BytesMap<TokenId> vocab_map = build_vocab_map(entries);
        enc.merge_map.reserve(merges.size());
        std::string joined;
        for (std::size_t k = 0; k < merges.size(); ++k) {
            auto [left, right] = merges[k];
            // Ranks are list positions; a skipped merge still uses up its position.
            if (left >= decode_table.size() || right >= decode_table.size()) continue;
            if (k >= 0xFFFFFFFFu) break;
            joined.assign(decode_table[left]);
            joined.append(decode_table[right]);
            auto it = vocab_map.find(joined);
            if (it == vocab_map.end()) continue;
            enc.merge_map.try_emplace(pair_key(left, right),
                                      MergeValue{it->second, static_cast<std::uint32_t>(k)});
        }
    }
    enc.word_map = build_word_map(entries);
    enc.vocab_count = entries.size();
    enc.base_count = base_count;
    reset_merge_cache(enc.merge_cache, enc.vocab_count);
    add_run_table(enc);
    enc.serial = next_encoder_serial();
    return {std::move(enc), std::move(decode_table)};
}

MergeMap merge_map_from_records(const std::vector<MergeRecord>& merges) {
    MergeMap map;
    const std::size_t usable = std::min<std::size_t>(merges.size(), 0xFFFFFFFFu);
    map.reserve(usable);
    // The table is far larger than the caches and the pairs land at random: entered in the
    // order of their slots (a counting sort on the slot's top bits, in few enough buckets that
    // each one's writes stay a sequential stream), the inserts sweep it once. A pair's records
    // share a slot and keep their order, so the later one still replaces.
    constexpr unsigned kBucketBits = 8;
    const auto bucket_of = [&](std::uint64_t key) {
        return static_cast<std::uint32_t>(map.hash(key) >> (64 - kBucketBits));
    };
    std::vector<std::uint32_t> starts((std::size_t{1} << kBucketBits) + 1, 0);
    for (std::size_t k = 0; k < usable; ++k)
        ++starts[bucket_of(pair_key(merges[k].left, merges[k].right)) + 1];
    for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    std::vector<MergeSlot> order(usable);
    for (std::size_t k = 0; k < usable; ++k) {
        const MergeRecord& m = merges[k];
        const std::uint64_t key = pair_key(m.left, m.right);
        order[starts[bucket_of(key)]++] =
            MergeSlot{key, MergeValue{m.merged, static_cast<std::uint32_t>(k)}};
    }
    for (const MergeSlot& slot : order) map.insert_or_assign(slot.first, slot.second);
    return map;
}

SimpleEncoder simple_encoder_from_tkz(const std::vector<MergeRecord>& merges,
                                      const ByteTable& byte_table, WordMap word_map,
                                      std::uint64_t vocab_count, std::uint64_t base_count) {
    return simple_encoder_from_tkz(merge_map_from_records(merges), byte_table,
                                   std::move(word_map), vocab_count, base_count);
}

SimpleEncoder simple_encoder_from_tkz(MergeMap merge_map, const ByteTable& byte_table,
                                      WordMap word_map, std::uint64_t vocab_count,
                                      std::uint64_t base_count) {
    SimpleEncoder enc;
    enc.merge_map = std::move(merge_map);
    enc.byte_table = byte_table;
    enc.word_map = std::move(word_map);
    enc.vocab_count = vocab_count;
    enc.base_count = base_count;
    reset_merge_cache(enc.merge_cache, enc.vocab_count);
    add_run_table(enc);
    enc.serial = next_encoder_serial();
    return enc;
}

namespace {

// Pieces up to this many bytes merge in fixed storage with each pair's merge remembered; longer
// ones take the heap.
constexpr std::size_t kCachedPiece = 128;
constexpr std::uint32_t kNoRank = 0xFFFFFFFFu;

// Rescans for the lowest rank after every merge, as the merge rule reads, but looks a pair up
// (in the merge cache, then the map) only when it is new: the two pairs beside each merge.
// Symbols keep their places and are linked to their neighbours, so that a merge moves nothing:
// rank[k] and merged[k] belong to the pair of symbol k and the next living one, and a merged-away
// symbol keeps a rank of 0xFFFFFFFF, which is never applied. The places keep the symbols' order,
// so the leftmost of the lowest ranks is the first one found. Leaves the ids of the result at the
// front of `ids`.
void merge_cached(const SimpleEncoder& enc, TokenId* ids, std::size_t& n) {
    static_assert(kCachedPiece < 0xFF);
    if (n < 2) return;
    constexpr std::uint8_t kNone = 0xFF;
    std::uint32_t rank[kCachedPiece];
    TokenId merged[kCachedPiece];
    std::uint8_t next[kCachedPiece];
    std::uint8_t prev[kCachedPiece];
    const MergeCache::Layout cache = enc.merge_cache.layout;
    const auto look = [&](std::size_t k) {
        const MergeValue m = cached_merge(cache, enc.merge_map, ids[k], ids[next[k]]);
        rank[k] = m.rank;
        merged[k] = m.merged;
    };
    for (std::size_t k = 0; k < n; ++k) {
        next[k] = k + 1 < n ? static_cast<std::uint8_t>(k + 1) : kNone;
        prev[k] = k > 0 ? static_cast<std::uint8_t>(k - 1) : kNone;
    }
    for (std::size_t k = 0; k + 1 < n; ++k) look(k);
    const std::size_t pairs = n - 1;
    for (std::size_t living = n; living >= 2; --living) {
        std::uint32_t best_rank = kNoRank;
        std::size_t best = 0;
        for (std::size_t k = 0; k < pairs; ++k) {
            if (rank[k] < best_rank) {
                best_rank = rank[k];
                best = k;
            }
        }
        if (best_rank == kNoRank) break;
        const std::size_t gone = next[best];
        ids[best] = merged[best];
        if (gone < pairs) rank[gone] = kNoRank;
        next[best] = next[gone];
        if (next[best] != kNone) prev[next[best]] = static_cast<std::uint8_t>(best);
        if (next[best] != kNone) {
            look(best);
        } else {
            rank[best] = kNoRank;
        }
        if (prev[best] != kNone) look(prev[best]);
    }
    std::size_t w = 0;
    for (std::size_t k = 0; k != kNone; k = next[k]) ids[w++] = ids[k];
    n = w;
}

// Long pieces: a linked list of symbols and a heap of candidate merges, O(n log n), in about
// 12 bytes a symbol and 8 a waiting candidate. Gives the same ids as rescanning. A candidate is
// its pair's rank and the place of its left symbol; it is stale when that symbol has been merged
// away or its pair with the next living symbol no longer has that rank (a rank names one pair).
template <class Index>
void merge_long_indexed(const MergeMap& merges, std::vector<TokenId>& ids) {
    constexpr Index kEnd = std::numeric_limits<Index>::max();
    constexpr TokenId kGone = kNoToken;  // the byte table never gives it
    const auto n = static_cast<Index>(ids.size());
    std::vector<Index> prev(n), next(n);
    for (Index i = 0; i < n; ++i) {
        prev[i] = i == 0 ? kEnd : i - 1;
        next[i] = i + 1 < n ? i + 1 : kEnd;
    }
    struct Candidate {
        std::uint32_t rank;
        Index left;
    };
    // Lowest rank first, then leftmost: the order in which a rescan would apply them.
    const auto later = [](const Candidate& a, const Candidate& b) {
        return a.rank != b.rank ? a.rank > b.rank : a.left > b.left;
    };
    // Every merge offers at most two candidates: reserved once (only the pages used are
    // touched), the heap never moves.
    std::vector<Candidate> heap;
    heap.reserve(3 * static_cast<std::size_t>(n));
    const auto rank_of = [&](Index left, Index right) -> const MergeValue* {
        auto it = merges.find(pair_key(ids[left], ids[right]));
        if (it == merges.end() || it->second.rank == 0xFFFFFFFFu) return nullptr;
        return &it->second;
    };
    for (Index i = 0; i + 1 < n; ++i)
        if (const MergeValue* m = rank_of(i, i + 1)) heap.push_back({m->rank, i});
    std::make_heap(heap.begin(), heap.end(), later);
    const auto offer = [&](Index left, Index right) {
        if (left == kEnd || right == kEnd) return;
        if (const MergeValue* m = rank_of(left, right)) {
            heap.push_back({m->rank, left});
            std::push_heap(heap.begin(), heap.end(), later);
        }
    };
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const Candidate c = heap.back();
        heap.pop_back();
        const Index left = c.left;
        const Index right = next[left];
        if (ids[left] == kGone || right == kEnd) continue;
        const MergeValue* m = rank_of(left, right);
        if (m == nullptr || m->rank != c.rank) continue;
        ids[left] = m->merged;
        ids[right] = kGone;
        next[left] = next[right];
        if (next[left] != kEnd) prev[next[left]] = left;
        offer(prev[left], left);
        offer(left, next[left]);
    }
    std::size_t w = 0;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] != kGone) ids[w++] = ids[i];
    ids.resize(w);
}

void merge_long(const MergeMap& merges, std::vector<TokenId>& ids) {
    if (ids.size() < 0xFFFFFFFFu) merge_long_indexed<std::uint32_t>(merges, ids);
    else merge_long_indexed<std::uint64_t>(merges, ids);
}

}  // namespace

void encode_simple_into(const SimpleEncoder& enc, std::string_view piece,
                        std::vector<TokenId>& out) {
    const std::size_t n = piece.size();
    if (n == 0) return;
    if (n == 1) {
        TokenId id = enc.byte_table[static_cast<unsigned char>(piece[0])];
        if (id != kNoToken) out.push_back(id);
        return;
    }
    if (n <= kWordMapMaxLen && !enc.word_map.empty()) {
        auto it = enc.word_map.find(piece);
        if (it != enc.word_map.end()) {
            out.push_back(it->second);
            return;
        }
    }
    if (run_table_lookup(enc.runs, piece, out)) return;
    if (n <= kCachedPiece) {
        encode_cached(&enc, enc.serial, piece, out, [&](std::string_view p, std::vector<TokenId>& o) {
            TokenId ids[kCachedPiece];
            std::size_t m = 0;
            for (char ch : p) {
                TokenId id = enc.byte_table[static_cast<unsigned char>(ch)];
                if (id != kNoToken) ids[m++] = id;
            }
            if (!enc.merge_map.empty()) merge_cached(enc, ids, m);
            o.insert(o.end(), ids, ids + m);
        });
        return;
    }
    std::vector<TokenId> ids;
    ids.reserve(n);
    for (char ch : piece) {
        TokenId id = enc.byte_table[static_cast<unsigned char>(ch)];
        if (id != kNoToken) ids.push_back(id);
    }
    if (!enc.merge_map.empty() && ids.size() >= 2) merge_long(enc.merge_map, ids);
    out.insert(out.end(), ids.begin(), ids.end());
}

}  // namespace vorix
