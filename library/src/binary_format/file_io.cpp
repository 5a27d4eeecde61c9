#include "binary_format/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "common/parallel.h"

namespace vorix {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::expected<void, BinaryFormatError> write_all(int fd, const std::uint8_t* data,
                                                 std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Bytes that fit into the free part of the buffer are copied there; otherwise the buffer is
// written out first, and a part of a whole buffer or more goes to the file directly.
class BufferedWriter {
public:
    explicit BufferedWriter(int fd) : fd_(fd) {}

    std::expected<void, BinaryFormatError> write(std::span<const std::uint8_t> bytes) {
        if (bytes.empty()) return {};  // an empty section's span may hold no pointer at all
        if (bytes.size() <= sizeof buffer_ - used_) {
            std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
            return {};
        }
        if (auto ok = flush(); !ok) return ok;
        if (bytes.size() >= sizeof buffer_) return write_all(fd_, bytes.data(), bytes.size());
        std::memcpy(buffer_, bytes.data(), bytes.size());
        used_ = bytes.size();
        return {};
    }

    std::expected<void, BinaryFormatError> flush() {
        const std::size_t n = used_;
        used_ = 0;
        return write_all(fd_, buffer_, n);
    }

private:
    int fd_;
    std::size_t used_ = 0;
    std::uint8_t buffer_[8192];
};

std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A fresh file beside `path`, created exclusively with the default permissions (the umask
// applies); its name in `temp`.
std::expected<int, BinaryFormatError> create_beside(const std::string& path, std::string& temp) {
    static std::atomic<std::uint64_t> counter{0};
    std::random_device entropy;
    for (int attempt = 0;; ++attempt) {
        const std::uint64_t tag = (std::uint64_t{entropy()} << 20) ^ counter.fetch_add(1);
        temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(tag % 1000000007);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST || attempt >= 16) return std::unexpected(os_error(errno));
    }
}

// Files from this size on are read in parts of at least kMinReadPart bytes.
constexpr std::size_t kParallelReadBytes = std::size_t{4} << 20;
constexpr std::size_t kMinReadPart = std::size_t{1} << 20;

}  // namespace

std::expected<FileBytes, BinaryFormatError> read_whole_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::unexpected(TkzIoError{std::string(kNulInPath)});
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(os_error(errno));
    // Straight into the buffer, sized from the file's size (only a hint: the read goes on to
    // the true end, in steps of 64 KiB past it).
    struct stat info {};
    std::size_t size = 0;
    if (::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        size = static_cast<std::size_t>(info.st_size);
    FileBytes out;
    std::size_t capacity = size + 1;  // one spare byte shows the end without a resize
    out.data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    // Up to `n` bytes at `offset`; fewer only at the end of the file. -1 with errno on failure.
    const auto read_at = [&](std::uint8_t* to, std::size_t n, std::size_t offset) -> ssize_t {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got =
                ::pread(file.fd, to + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return static_cast<ssize_t>(done);
    };
    std::size_t filled = 0;
    // A large file: its parts on the worker threads (the copy out of the page cache and the
    // faults of a fresh buffer are most of its time). Any part that comes back short means
    // the file changed meanwhile: the sequential read below starts over.
    const std::uint64_t threads = thread_count();
    if (size >= kParallelReadBytes && threads >= 2) {
        const std::size_t parts = static_cast<std::size_t>(
            std::min<std::uint64_t>(threads, size / kMinReadPart));
        const std::size_t part = chunk_size_for(size, parts);
        const std::size_t count = (size + part - 1) / part;
        const std::vector<int> errors = run_scoped<int>(count, [&](std::size_t i) {
            const std::size_t n = std::min(part, size - i * part);
            const ssize_t got = read_at(out.data.get() + i * part, n, i * part);
            if (got < 0) return errno == 0 ? EIO : errno;
            return static_cast<std::size_t>(got) == n ? 0 : -1;
        });
        bool whole = true;
        for (const int e : errors) {
            if (e > 0) return std::unexpected(os_error(e));
            whole = whole && e == 0;
        }
        if (whole) filled = size;
    }
    for (;;) {
        if (filled == capacity) {
            const std::size_t grown = capacity + (std::size_t{1} << 16);
            auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
            std::memcpy(bigger.get(), out.data.get(), filled);
            out.data = std::move(bigger);
            capacity = grown;
        }
        const ssize_t n = read_at(out.data.get() + filled, capacity - filled, filled);
        if (n < 0) return std::unexpected(os_error(errno));
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    out.size = filled;
    return out;
}

std::expected<void, BinaryFormatError> replace_file(
    const std::string& path, std::span<const std::span<const std::uint8_t>> parts) {
    if (path.find('\0') != std::string::npos) return std::unexpected(TkzIoError{std::string(kNulInPath)});
    std::string temp;
    auto created = create_beside(path, temp);
    if (!created) return std::unexpected(std::move(created.error()));
    Fd file{*created};
    auto written = [&]() -> std::expected<void, BinaryFormatError> {
        BufferedWriter writer(file.fd);
        for (const auto& part : parts)
            if (auto ok = writer.write(part); !ok) return ok;
        if (auto ok = writer.flush(); !ok) return ok;
        // The permissions of the file being replaced, when there is one we may read.
        struct stat old {};
        if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            (void)::fchmod(file.fd, old.st_mode & 07777);
        if (::fsync(file.fd) != 0) return std::unexpected(os_error(errno));
        const int fd = file.fd;
        file.fd = -1;
        if (::close(fd) != 0) return std::unexpected(os_error(errno));
        if (::rename(temp.c_str(), path.c_str()) != 0) return std::unexpected(os_error(errno));
        return {};
    }();
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    // The rename itself reaches the device with the folder; a failure here leaves a good file.
    Fd folder{::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd >= 0) (void)::fsync(folder.fd);
    return {};
}

}  // namespace vorix
