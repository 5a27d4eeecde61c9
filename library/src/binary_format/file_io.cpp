#include "binary_format/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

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

}  // namespace

std::expected<std::vector<std::uint8_t>, BinaryFormatError> read_whole_file(
    const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::unexpected(TkzIoError{std::string(kNulInPath)});
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(os_error(errno));
    std::vector<std::uint8_t> bytes;
    struct stat info {};
    if (::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    // Read to the true end, whatever the size said.
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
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
