#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tokenizer/parallel.h"

namespace vorix {

// Runs `each(i)` for every text, on scoped threads when t >= 2 and there are more texts than
// threads; results in the order of the texts. Every batch road splits its texts this way. The
// texts go in consecutive runs, several per thread, which the threads claim in turn: texts of
// one kind tend to sit together in a batch (short lines, then a long document, then another
// script), and with one run per thread the thread given the slow stretch held up the call.
inline constexpr std::uint64_t kRunsPerThread = 8;

template <class R, class F>
std::vector<R> map_texts(std::size_t n, const F& each) {
    const std::uint64_t t = thread_count();
    std::vector<R> out;
    if (t < 2 || n <= t) {
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(each(i));
        return out;
    }
    const std::size_t c = chunk_size_for(n, t * kRunsPerThread);
    const std::size_t runs = (n + c - 1) / c;
    std::vector<std::vector<R>> parts = run_scoped<std::vector<R>>(runs, [&](std::size_t r) {
        std::vector<R> part;
        const std::size_t end = std::min(n, (r + 1) * c);
        part.reserve(end - r * c);
        for (std::size_t i = r * c; i < end; ++i) part.push_back(each(i));
        return part;
    });
    out.reserve(n);
    for (auto& part : parts)
        for (auto& item : part) out.push_back(std::move(item));
    return out;
}

}  // namespace vorix
