#pragma once

// Whole-file reads and replace-or-nothing writes for the binary tokenizer file.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "binary_format/error.h"

namespace vorix {

// A file's bytes, in a buffer that is never filled with zeros first.
struct FileBytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// The whole file. A path with a NUL byte is refused (the system would cut it there). A large
// file is read in parts on the worker threads.
std::expected<FileBytes, BinaryFormatError> read_whole_file(const std::string& path);

// Writes the parts, end to end, to a new file beside `path` through an 8 KiB buffer, flushes it
// to the device and renames it over `path`. On any failure the new file is removed and whatever
// was at `path` is left as it was. An existing file's permission bits are kept.
std::expected<void, BinaryFormatError> replace_file(
    const std::string& path, std::span<const std::span<const std::uint8_t>> parts);

}  // namespace vorix
