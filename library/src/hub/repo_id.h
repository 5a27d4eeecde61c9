#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorix {

// Why `repo_id` is not a Hub repository id, or nothing when it is one: "name" or
// "namespace/name", each part 1 to 96 of the ASCII letters, digits, '-', '_' and '.', starting
// and ending with a letter, digit or '_', without "--" or "..", the whole not ending in ".git".
// Checked before anything is fetched, so that an id never becomes a path or URL it could escape.
std::optional<std::string> repo_id_problem(std::string_view repo_id);

}  // namespace vorix
