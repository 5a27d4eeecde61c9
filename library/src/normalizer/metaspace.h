#pragma once

#include <string_view>

#include "normalizer/normalizer.h"

namespace vorix {

// U+2581, the SentencePiece word marker.
inline constexpr std::string_view kMetaspace = "\xE2\x96\x81";

// Every space (U+0020) written as the marker, one for one. The input itself when it holds no
// space.
NormalizedText replace_spaces_with_metaspace(std::string_view text);

// As above, then the marker put in front unless the text begins with a space or a tab. The
// empty text stays empty.
NormalizedText prepend_and_replace_metaspace(std::string_view text);

// Every space written as the marker, and the marker put in front of every non-empty text, even
// one that begins with a space (which then starts with two markers). The empty text stays empty.
NormalizedText prepend_always_and_replace_metaspace(std::string_view text);

}  // namespace vorix
