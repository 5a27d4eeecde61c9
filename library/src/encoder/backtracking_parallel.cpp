#include "encoder/backtracking_parallel.h"

#include <algorithm>

#include "common/parallel.h"
#include "encoder/long_piece_cuts.h"

namespace vorix {

namespace {

// The first window reaches this many bytes each side of a join; a side that does not settle is
// widened eightfold.
constexpr std::size_t kFirstWindow = 64;
constexpr std::size_t kWiden = 8;

std::uint32_t length_of(const BacktrackingEncoder& enc, TokenId id) {
    return enc.tokens[id].length;
}

// Whether `ids` spell exactly `bytes` bytes (the core drops a byte at which no token starts).
bool spells_length(const BacktrackingEncoder& enc, const std::vector<TokenId>& ids,
                   std::size_t bytes) {
    std::size_t total = 0;
    for (const TokenId id : ids) {
        if (id >= enc.tokens.size()) return false;
        total += length_of(enc, id);
    }
    return total == bytes;
}

struct ChunkIds {
    std::vector<TokenId> ids;
    bool spelled = false;
};

// Joins `next`, the core's ids of piece[x, y), to `joined`, ids that spell piece[0, x) with every
// pair passing. Afterwards `joined` spells piece[0, y) with every pair passing. False when a
// window's encoding does not spell it.
bool join_chunk(const BacktrackingEncoder& enc, std::string_view piece, std::size_t x,
                std::size_t y, std::vector<TokenId>& joined, const std::vector<TokenId>& next) {
    if (joined.empty() || backtracking_pair_valid(enc, joined.back(), next.front())) {
        joined.insert(joined.end(), next.begin(), next.end());
        return true;
    }
    std::vector<TokenId> window;
    std::size_t left = kFirstWindow;
    std::size_t right = kFirstWindow;
    for (;;) {
        // The window starts where a token of `joined` starts, at least `left` bytes before x.
        std::size_t keep = joined.size();
        std::size_t start = x;
        while (keep > 0 && x - start < left) start -= length_of(enc, joined[--keep]);
        const std::size_t end = y - x <= right ? y : x + right;
        window.clear();
        encode_backtracking_walk_into(enc, piece.substr(start, end - start), window);
        if (!spells_length(enc, window, end - start)) return false;
        if (keep > 0 && !backtracking_pair_valid(enc, joined[keep - 1], window.front())) {
            left *= kWiden;
            continue;
        }
        if (end == y) {
            joined.resize(keep);
            joined.insert(joined.end(), window.begin(), window.end());
            return true;
        }
        // The first place where a window token ends and a token of `next` starts, with a pair
        // that passes: the window up to there, `next` from there.
        std::size_t w = 0, k = 0;                // window[0, w) and next[0, k) are passed
        std::size_t window_at = start, next_at = x;  // where each of them ends
        while (w < window.size() && k < next.size()) {
            if (window_at < next_at) {
                window_at += length_of(enc, window[w++]);
            } else if (next_at < window_at) {
                next_at += length_of(enc, next[k++]);
            } else {
                if (w > 0 && backtracking_pair_valid(enc, window[w - 1], next[k])) {
                    joined.resize(keep);
                    joined.insert(joined.end(), window.begin(), window.begin() + w);
                    joined.insert(joined.end(), next.begin() + k, next.end());
                    return true;
                }
                window_at += length_of(enc, window[w++]);
            }
        }
        right *= kWiden;
    }
}

}  // namespace

void encode_backtracking_cut_into(const BacktrackingEncoder& enc, std::string_view piece,
                                  const std::vector<std::size_t>& cuts, std::vector<TokenId>& out) {
    std::vector<std::size_t> bounds;
    bounds.reserve(cuts.size() + 2);
    bounds.push_back(0);
    for (const std::size_t cut : cuts) {
        if (cut > bounds.back() && cut < piece.size()) bounds.push_back(cut);
    }
    bounds.push_back(piece.size());
    const std::size_t chunks = bounds.size() - 1;
    if (chunks <= 1) {
        encode_backtracking_walk_into(enc, piece, out);
        return;
    }
    std::vector<ChunkIds> parts = run_scoped<ChunkIds>(chunks, [&](std::size_t i) {
        ChunkIds part;
        const std::string_view chunk = piece.substr(bounds[i], bounds[i + 1] - bounds[i]);
        encode_backtracking_walk_into(enc, chunk, part.ids);
        part.spelled = spells_length(enc, part.ids, chunk.size());
        return part;
    });
    bool ok = std::ranges::all_of(parts, [](const ChunkIds& p) { return p.spelled; });
    std::vector<TokenId> joined = std::move(parts[0].ids);
    for (std::size_t i = 1; ok && i < chunks; ++i) {
        ok = join_chunk(enc, piece, bounds[i], bounds[i + 1], joined, parts[i].ids);
        std::vector<TokenId>().swap(parts[i].ids);
    }
    if (!ok) {
        encode_backtracking_walk_into(enc, piece, out);
        return;
    }
    if (out.empty()) {
        out = std::move(joined);
    } else {
        out.insert(out.end(), joined.begin(), joined.end());
    }
}

void encode_backtracking_long_into(const BacktrackingEncoder& enc, std::string_view piece,
                                   std::vector<TokenId>& out) {
    // Asked afresh on every call; 0 means the platform cannot tell.
    const std::uint64_t threads = std::max<std::uint64_t>(hardware_threads(), 1);
    const std::size_t parts = static_cast<std::size_t>(
        std::min<std::uint64_t>(threads, piece.size() / kLongPieceChunkBytes));
    if (parts <= 1) {
        encode_backtracking_walk_into(enc, piece, out);
        return;
    }
    encode_backtracking_cut_into(enc, piece, long_piece_cuts(enc, piece, parts), out);
}

}  // namespace vorix
