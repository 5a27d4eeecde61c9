#include "common/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/os_error.h"
#include "common/unique_fd.h"
#include "common/parallel.h"

namespace vorix {

namespace {

std::unexpected<FileReadError> failure(int code) {
    return std::unexpected(FileReadError{os_error_text(code)});
}

// Up to `n` bytes at `offset`; fewer only at the end of the file. -1 with errno on failure.
ssize_t read_at(int fd, char* to, std::size_t n, std::size_t offset) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, to + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Files from this size on are read in parts of at least kMinReadPart bytes.
constexpr std::size_t kParallelReadBytes = std::size_t{4} << 20;
constexpr std::size_t kMinReadPart = std::size_t{1} << 20;

// The first `size` bytes in parts on the worker threads (the copy out of the page cache and the
// faults of a fresh buffer are most of a large file's time). 0 when every part came back whole,
// an error number, or -1 when a part came back short (the file shrank meanwhile).
int read_in_parallel(int fd, char* to, std::size_t size, std::uint64_t threads) {
    const std::size_t parts =
        static_cast<std::size_t>(std::min<std::uint64_t>(threads, size / kMinReadPart));
    const std::size_t part = chunk_size_for(size, parts);
    const std::size_t count = (size + part - 1) / part;
    const std::vector<int> results = run_scoped<int>(count, [&](std::size_t i) {
        const std::size_t n = std::min(part, size - i * part);
        const ssize_t got = read_at(fd, to + i * part, n, i * part);
        if (got < 0) return errno == 0 ? EIO : errno;
        return static_cast<std::size_t>(got) == n ? 0 : -1;
    });
    int result = 0;
    for (const int r : results) {
        if (r > 0) return r;
        if (r < 0) result = -1;
    }
    return result;
}

}  // namespace

std::expected<std::string, FileReadError> read_regular_file(const std::string& path,
                                                            std::uint64_t max_bytes) {
    if (path.find('\0') != std::string::npos)
        return std::unexpected(FileReadError{std::string(kNulInPath)});
    // Non-blocking, so that opening a pipe without a writer returns at once (regular files
    // ignore the flag); no controlling terminal taken from a terminal device.
    UniqueFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) return failure(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return failure(errno);
    if (S_ISDIR(info.st_mode)) return failure(EISDIR);
    if (!S_ISREG(info.st_mode))
        return std::unexpected(FileReadError{std::string(kNotARegularFile)});
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > max_bytes)
        return failure(EFBIG);

    // Straight into the buffer, sized from the file's size. That size is only a hint: files
    // under /proc report 0, and a file may grow while it is read. The read goes on to the true
    // end, in growing steps, but never holds more than max_bytes + 1 bytes (the one byte past
    // the limit shows that the file is too large).
    const auto hint = static_cast<std::size_t>(info.st_size);
    const std::uint64_t limit = max_bytes + (max_bytes < UINT64_MAX ? 1 : 0);
    std::string out;
    std::size_t filled = 0;
    std::size_t capacity = hint + 1;  // one spare byte shows the end without another step
    const std::uint64_t threads = thread_count();
    bool first = true;
    for (;;) {
        int error = 0;
        bool at_end = false;
        out.resize_and_overwrite(capacity, [&](char* data, std::size_t) {
            // Any part that comes back short means the file changed meanwhile: the sequential
            // read below starts over.
            if (first && hint >= kParallelReadBytes && threads >= 2) {
                const int parallel = read_in_parallel(file.fd, data, hint, threads);
                if (parallel > 0) {
                    error = parallel;
                    return std::size_t{0};
                }
                if (parallel == 0) filled = hint;
            }
            const ssize_t got = read_at(file.fd, data + filled, capacity - filled, filled);
            if (got < 0) {
                error = errno;
                return filled;
            }
            filled += static_cast<std::size_t>(got);
            at_end = filled < capacity;
            return filled;
        });
        first = false;
        if (error != 0) return failure(error);
        if (at_end) break;
        if (capacity >= limit) return failure(EFBIG);
        const std::uint64_t step = std::max<std::uint64_t>(std::uint64_t{1} << 16, capacity / 2);
        capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity + step, limit));
    }
    return out;
}

}  // namespace vorix
