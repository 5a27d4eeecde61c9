#pragma once

// The one way the loaders read a file: whole, and only when it is a regular file of bounded size.

#include <cstdint>
#include <expected>
#include <string>

namespace vorix {

// Why a file was not read, as the loaders show it after "IO error: ".
struct FileReadError {
    std::string message;
};

// The whole file at `path`, at most `max_bytes` long. The checks run on the opened descriptor,
// so what is read is what was checked: a directory gives EISDIR, anything else that is not a
// regular file (a pipe, a device such as /dev/zero, a socket) is refused before a byte is read,
// and a file larger than `max_bytes`, or one that grows past it while it is read, gives EFBIG.
// A path with a NUL byte is refused (the system would cut it there). A large file is read in
// parts on the worker threads.
std::expected<std::string, FileReadError> read_regular_file(const std::string& path,
                                                            std::uint64_t max_bytes);

}  // namespace vorix
