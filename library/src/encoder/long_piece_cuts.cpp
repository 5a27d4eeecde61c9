#include "encoder/long_piece_cuts.h"

#include <algorithm>
#include <cstring>

#include "common/parallel.h"

namespace vorix {

namespace {

// Bytes on each side of a target that must repeat for it to count as inside a repetition.
constexpr std::size_t kProbe = 64;
// The longest period of text looked for.
constexpr std::size_t kMaxTextPeriod = 16;
// The sample encoded from the start of a repetition, the bytes before the repetition it
// includes (the first tokens of a repetition may join the bytes before it), and how far from the
// sample's ends its tokens are trusted (the cut-off end changes the last tokens).
constexpr std::size_t kSampleBytes = 4096;
constexpr std::size_t kSampleContext = 64;
constexpr std::size_t kSampleMargin = 256;
// The longest period of tokens looked for.
constexpr std::size_t kMaxTokenPeriod = 512;
// How far before a target a space or a line feed is looked for.
constexpr std::size_t kDelimiterLookBack = 64;

// The smallest d with piece[x] == piece[x - d] for every x within kProbe of the target; 0 when
// none up to kMaxTextPeriod.
std::size_t text_period(std::string_view piece, std::size_t target) {
    if (target < kProbe + kMaxTextPeriod || piece.size() - target < kProbe) return 0;
    const char* from = piece.data() + target - kProbe;
    for (std::size_t d = 1; d <= kMaxTextPeriod; ++d)
        if (std::memcmp(from, from - d, 2 * kProbe) == 0) return d;
    return 0;
}

// The first byte of the repetition of period d that runs through `inside`: the smallest r with
// piece[x] == piece[x + d] for every x in [r, inside).
std::size_t repetition_start(std::string_view piece, std::size_t inside, std::size_t d) {
    const char* p = piece.data();
    std::size_t r = inside;
    // Long blocks first: a run may reach back a megabyte.
    for (const std::size_t block : {4096, 64}) {
        while (r >= block && std::memcmp(p + r - block, p + r - block + d, block) == 0) r -= block;
    }
    while (r > 0 && p[r - 1] == p[r - 1 + d]) --r;
    return r;
}

// The end of that repetition, looked for up to `limit`: the smallest e > inside with
// piece[e] != piece[e - d], or limit.
std::size_t repetition_end(std::string_view piece, std::size_t inside, std::size_t d,
                           std::size_t limit) {
    std::size_t e = inside;
    while (e < limit && piece[e] == piece[e - d]) ++e;
    return e;
}

// A cut inside the repetition of period d that runs through target: the first trusted token
// boundary of a sample encoded from the repetition's start, plus a whole number of the sample's
// token periods. 0 when the repetition is too short for a sample or its tokens show no period.
std::size_t repetition_cut(const BacktrackingEncoder& enc, std::string_view piece,
                           std::size_t target, std::size_t d) {
    const std::size_t start = repetition_start(piece, target - kProbe, d);
    // The repetition runs at least to target + kProbe.
    const std::size_t limit = std::min(piece.size(), start + kSampleBytes);
    const std::size_t end =
        target + kProbe >= limit ? limit : repetition_end(piece, target + kProbe, d, limit);
    if (end - start < 4 * kSampleMargin) return 0;
    const std::size_t from = start > kSampleContext ? start - kSampleContext : 0;
    std::vector<TokenId> ids;
    encode_backtracking_walk_into(enc, piece.substr(from, end - from), ids);
    // The token boundaries in the trusted middle of the sample.
    std::vector<std::size_t> bounds;
    std::size_t at = from;
    for (const TokenId id : ids) {
        if (id >= enc.tokens.size()) return 0;
        at += enc.tokens[id].length;
        if (at >= start + kSampleMargin && at + kSampleMargin <= end) bounds.push_back(at);
    }
    if (bounds.size() < 2) return 0;
    const std::size_t first = bounds.front();
    const std::size_t last = bounds.back();
    auto is_bound = [&](std::size_t x) { return std::ranges::binary_search(bounds, x); };
    for (std::size_t i = 1; i < bounds.size(); ++i) {
        const std::size_t period = bounds[i] - first;
        if (period > kMaxTokenPeriod || last - first < 2 * period) break;
        if (period % d != 0) continue;
        // The boundaries shifted by the period, either way, are boundaries.
        const bool periodic = std::ranges::all_of(bounds, [&](std::size_t b) {
            return (b + period > last || is_bound(b + period)) &&
                   (b < first + period || is_bound(b - period));
        });
        if (!periodic) continue;
        if (target <= first) return first;
        return first + (target - first) / period * period;
    }
    return 0;
}

// The cut near `target`: inside a repetition, one that keeps the phase of its tokens; elsewhere
// just before a space or a line feed if one is near, else the target. 0 for a target outside the
// piece.
std::size_t long_piece_cut_near(const BacktrackingEncoder& enc, std::string_view piece,
                                std::size_t target) {
    if (target == 0 || target >= piece.size()) return 0;
    if (const std::size_t d = text_period(piece, target)) {
        if (const std::size_t cut = repetition_cut(enc, piece, target, d)) return cut;
    }
    const std::size_t stop = target > kDelimiterLookBack ? target - kDelimiterLookBack : 1;
    for (std::size_t x = target; x >= stop; --x) {
        if (piece[x] == ' ' || piece[x] == '\n') return x;
    }
    return target;
}

}  // namespace

std::vector<std::size_t> long_piece_cuts(const BacktrackingEncoder& enc, std::string_view piece,
                                         std::size_t parts) {
    std::vector<std::size_t> cuts;
    if (parts < 2 || piece.size() < parts) return cuts;
    const std::size_t n = piece.size();
    const std::vector<std::size_t> found =
        run_scoped<std::size_t>(parts - 1, [&](std::size_t j) {
            // (j + 1) * n / parts without overflow: parts <= n.
            const std::size_t target = n / parts * (j + 1) + n % parts * (j + 1) / parts;
            return long_piece_cut_near(enc, piece, target);
        });
    for (const std::size_t cut : found) {
        if (cut > 0 && cut < n && (cuts.empty() || cut > cuts.back())) cuts.push_back(cut);
    }
    return cuts;
}

}  // namespace vorix
