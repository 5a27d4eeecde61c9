#pragma once

#include <cstddef>
#include <limits>
#include <new>

namespace vorix {

// Sums and products of sizes that come from callers or files: saturate instead of wrapping.
inline std::size_t saturating_add(std::size_t a, std::size_t b) {
    return b > std::numeric_limits<std::size_t>::max() - a ? std::numeric_limits<std::size_t>::max()
                                                            : a + b;
}

inline std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

// Throws std::bad_alloc when `count` elements of `elem_size` bytes cannot be allocated at all,
// before a container tries (a vector would throw length_error or ask the system for terabytes).
inline void check_allocation(std::size_t count, std::size_t elem_size) {
    constexpr std::size_t kMaxBytes = std::size_t{1} << 46;  // 64 TiB: beyond any real machine
    if (elem_size != 0 && count > kMaxBytes / elem_size) throw std::bad_alloc();
}

}  // namespace vorix
