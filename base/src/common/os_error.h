#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace vorix {

// An operating system error as the file loaders report it, e.g.
// "No such file or directory (os error 2)".
inline std::string os_error_text(int code) {
    return std::error_code(code, std::system_category()).message() + " (os error " +
           std::to_string(code) + ")";
}

// Io texts of the loaders' and the writer's own refusals: a path with a NUL byte (at which the
// system would cut it), and a path that names no regular file (a pipe or a device such as
// /dev/zero never ends, and must not be replaced by a file).
inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";
inline constexpr std::string_view kNotARegularFile = "not a regular file";

}  // namespace vorix
