#pragma once

#include <string>
#include <system_error>

namespace vorix {

// An operating system error as the file loaders report it, e.g.
// "No such file or directory (os error 2)".
inline std::string os_error_text(int code) {
    return std::error_code(code, std::system_category()).message() + " (os error " +
           std::to_string(code) + ")";
}

}  // namespace vorix
