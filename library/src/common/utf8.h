#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorix {

// Length of the well-formed UTF-8 sequence at the start of `s` (1 to 4), or minus the length of
// the maximal invalid subpart there (-1 to -3). `s` must not be empty.
int utf8_sequence(std::string_view s);

bool is_valid_utf8(std::string_view s);

// Each maximal invalid subpart becomes U+FFFD, as the Unicode standard recommends.
std::string utf8_lossy(std::string_view s);

}  // namespace vorix
