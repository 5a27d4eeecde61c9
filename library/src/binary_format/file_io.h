#pragma once

// Replace-or-nothing writes of the binary tokenizer file.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "binary_format/error.h"

namespace vorix {

// Writes the parts, end to end, to a new file beside the file that `path` names, through an
// 8 KiB buffer, flushes it to the device and renames it over that file. A symbolic link is
// followed to the file it names, which is replaced (the link stays); a link whose file does not
// exist yet creates it, as opening the path for writing would. An existing path that is not a
// regular file (a directory, a pipe, a device) is refused, and so is a file that may not be
// opened for writing. On any failure the new file is removed and whatever was at `path` is left
// as it was. A replaced file's permission bits (and, where allowed, its owner) are kept; a new
// file gets the default permissions less the umask.
std::expected<void, BinaryFormatError> replace_file(
    const std::string& path, std::span<const std::span<const std::uint8_t>> parts);

}  // namespace vorix
