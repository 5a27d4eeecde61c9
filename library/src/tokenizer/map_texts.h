#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/parallel.h"

namespace vorix {

// Every batch road splits its texts the same way: into consecutive runs, which the threads claim
// in turn, planned by weight (a text's bytes plus a fixed cost for the text itself) rather than
// by count, since one long text costs as much as many short lines. The runs shrink as the batch
// goes on: each takes a share of what is left (kRunShare per thread), so the first claims are
// large and few, and the last ones are small enough that no thread holds up the call for long
// with a run it took late. The share is small because a byte of one script can cost several
// times a byte of another, and texts of one kind tend to sit together in a batch.
inline constexpr std::uint64_t kRunShare = 4;
// A run never weighs less than this (except the batch's last): a claim and the results' cache
// lines cost about what a few hundred bytes of text do.
inline constexpr std::uint64_t kMinRunWeight = 2048;
// What a text costs besides its bytes (the call, its result), in bytes of text.
inline constexpr std::uint64_t kTextWeight = 64;

// The first text of every run, then n. One run when the batch is too light to share.
template <class Weight>
std::vector<std::size_t> plan_runs(std::size_t n, const Weight& weight, std::uint64_t threads) {
    std::vector<std::size_t> starts{0};
    std::uint64_t left = 0;
    for (std::size_t i = 0; i < n; ++i) left += weight(i) + kTextWeight;
    if (threads >= 2 && n >= 2 && left >= 2 * kMinRunWeight) {
        // More threads than texts share no better than one per text; the bound also keeps the
        // product from wrapping (to 0 at 2^62 threads).
        const std::uint64_t share = std::min<std::uint64_t>(threads, n) * kRunShare;
        std::uint64_t target = std::max(left / share, kMinRunWeight);
        std::uint64_t run = 0;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            run += weight(i) + kTextWeight;
            if (run < target) continue;
            starts.push_back(i + 1);
            left -= run;
            run = 0;
            target = std::max(left / share, kMinRunWeight);
        }
    }
    starts.push_back(n);
    return starts;
}

// Runs `each(i)` for every text i in [0, n), where `weight(i)` is text i's size in bytes, and
// returns the results in the order of the texts; on the pool's threads when the batch is worth
// sharing. Each result is written in its place as it is made.
template <class R, class Weight, class F>
std::vector<R> map_texts(std::size_t n, const Weight& weight, const F& each) {
    std::vector<R> out(n);
    const std::vector<std::size_t> starts = plan_runs(n, weight, thread_count());
    run_scoped<char>(starts.size() - 1, [&](std::size_t r) {
        for (std::size_t i = starts[r]; i < starts[r + 1]; ++i) out[i] = each(i);
        return char{};
    });
    return out;
}

template <class R, class F>
std::vector<R> map_texts(std::span<const std::string_view> texts, const F& each) {
    return map_texts<R>(
        texts.size(), [&](std::size_t i) { return std::uint64_t{texts[i].size()}; }, each);
}

}  // namespace vorix
