#pragma once

#include <string_view>

#include "normalizer/normalizer.h"

namespace vorix {

// BERT cleaning: tab, line feed, carriage return, space and every other space separator (Zs)
// become a space; NUL, U+FFFD and the categories Cc, Cf, Co and Cn are removed; nothing else
// changes. The input itself when no character changes.
NormalizedText bert_clean_text(std::string_view text);

// BERT cleaning after NFD with nonspacing marks (Mn) removed, then full lowercase mapping. The
// input itself when the text is printable ASCII without capitals.
NormalizedText bert_clean_strip_lowercase(std::string_view text);

}  // namespace vorix
