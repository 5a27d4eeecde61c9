#pragma once

#include <string>
#include <string_view>

#include <unicode/normalizer2.h>

namespace vorix {

// True when `text` holds more than a few dozen characters in a row that the decomposing
// `decomposer` (NFD or NFKD) cannot cut between, that is a long run of combining marks. The
// library reorders such runs by insertion, which is quadratic in the run's length.
bool has_long_mark_run(std::string_view text, const icu::Normalizer2& decomposer);

// The full decomposition of `text` by `decomposer` with every run of combining marks put in
// canonical order by a stable sort: exactly the NFD (or NFKD) form, in O(n log n).
std::string decompose_in_canonical_order(std::string_view text, const icu::Normalizer2& decomposer);

}  // namespace vorix
