#pragma once

#include <string>
#include <string_view>

#include "normalizer/normalizer.h"

namespace vorix {

// Nonspacing marks (Mn), NUL, U+FFFD and the categories Cc, Cf, Co and Cn removed, except tab,
// line feed and carriage return. Always a new string.
NormalizedText strip_accents_and_clean(std::string_view text);

// Each run of White_Space characters becomes one space; leading and trailing ones vanish. Always
// a new string.
NormalizedText collapse_whitespace(std::string_view text);

// NUL and the controls other than tab, line feed, form feed and carriage return removed; runs of
// separators (those four, space, Cf, U+FFFD and White_Space from U+0080) become one space, with
// none at either end. Always a new string.
NormalizedText clean_and_collapse_whitespace(std::string_view text);

// The marker, then `clean_and_collapse_whitespace` of `text` with every space as the marker.
std::string metaspace_clean_and_collapse(std::string_view text);

// The marker, then `strip_accents_and_clean` and `collapse_whitespace` of `text` with every space
// as the marker and every other character by its full lowercase mapping.
std::string metaspace_strip_collapse_lowercase(std::string_view text);

}  // namespace vorix
