#pragma once

#include <string_view>

#include <unicode/normalizer2.h>

#include "normalizer/unicode_forms.h"

namespace vorix {

// True when every character of `text` (valid UTF-8) has combining class 0 and a quick-check
// answer of yes for `form` (`n` is that form's normalizer): such a text is already in the form,
// so the library need not look at it. False says nothing: the text may still be normalized.
// Characters outside the Basic Multilingual Plane answer false.
bool quick_yes_throughout(UnicodeForm form, const icu::Normalizer2& n, std::string_view text);

}  // namespace vorix
