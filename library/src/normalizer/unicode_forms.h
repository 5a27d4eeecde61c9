#pragma once

#include <cstddef>
#include <string_view>

#include "normalizer/normalizer.h"

namespace vorix {

enum class UnicodeForm { Nfc, Nfd, Nfkc, Nfkd };

// `text` (valid UTF-8) in `form`: the input itself when it is already in that form (ASCII always
// is), else a new string.
NormalizedText normalize_unicode(UnicodeForm form, std::string_view text);

// As above, handing the library pieces of at most `max_piece` bytes cut where the form allows a
// cut (the library takes 32-bit lengths). Exposed for tests with small pieces.
NormalizedText normalize_unicode_in_pieces(UnicodeForm form, std::string_view text,
                                           std::size_t max_piece);

}  // namespace vorix
