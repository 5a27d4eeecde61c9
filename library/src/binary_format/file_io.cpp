#include "binary_format/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "common/os_error.h"
#include "common/unique_fd.h"

namespace vorix {

namespace {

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

// The file that `path` names once its symbolic links are followed, and its status when it
// exists. Only the last component is followed here; the folders on the way are the system's.
struct Target {
    std::string path;
    std::optional<struct stat> existing;
};

// As many links as the system follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

std::expected<std::string, BinaryFormatError> link_text(const std::string& link) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
        if (n < 0) return std::unexpected(os_error(errno));
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);  // perhaps cut: read again with room to spare
    }
}

std::expected<Target, BinaryFormatError> resolve_target(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) return Target{std::move(current), std::nullopt};
            return std::unexpected(os_error(errno));
        }
        if (!S_ISLNK(info.st_mode)) return Target{std::move(current), info};
        auto link = link_text(current);
        if (!link) return std::unexpected(std::move(link.error()));
        if (link->empty()) return std::unexpected(os_error(ENOENT));
        current = (*link)[0] == '/' ? std::move(*link) : parent_of(current) + "/" + *link;
    }
    return std::unexpected(os_error(ELOOP));
}

// Whether a file in place may be replaced: what opening it for writing would refuse is refused
// here, judged with the effective ids as open judges it (a read-only file for anyone but root,
// a read-only file system, an immutable file).
std::expected<void, BinaryFormatError> check_replaceable(const Target& target) {
    if (!target.existing) return {};
    const mode_t mode = target.existing->st_mode;
    if (S_ISDIR(mode)) return std::unexpected(os_error(EISDIR));
    if (!S_ISREG(mode)) return std::unexpected(TkzIoError{std::string(kNotARegularFile)});
    if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0)
        return std::unexpected(os_error(errno));
    return {};
}

// A fresh file in `folder`, created exclusively with the default permissions (the umask
// applies); its name in `temp`. The name is short and hidden, whatever the target's name.
std::expected<int, BinaryFormatError> create_in(const std::string& folder, std::string& temp) {
    static std::atomic<std::uint64_t> counter{0};
    std::random_device entropy;
    for (int attempt = 0;; ++attempt) {
        const std::uint64_t tag = (std::uint64_t{entropy()} << 20) ^ counter.fetch_add(1);
        temp = folder + "/.vorix-save-" + std::to_string(::getpid()) + "-" +
               std::to_string(tag % 1000000007) + ".tmp";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST || attempt >= 16) return std::unexpected(os_error(errno));
    }
}

// The replaced file's owner (where the system allows it; otherwise the new file stays ours) and
// then its permission bits, which a change of owner may have cleared.
void keep_owner_and_mode(int fd, const struct stat& old) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
        (void)::fchown(fd, old.st_uid, old.st_gid);
    (void)::fchmod(fd, old.st_mode & 07777);
}

}  // namespace

std::expected<void, BinaryFormatError> replace_file(
    const std::string& path, std::span<const std::span<const std::uint8_t>> parts) {
    if (path.find('\0') != std::string::npos)
        return std::unexpected(TkzIoError{std::string(kNulInPath)});
    auto target = resolve_target(path);
    if (!target) return std::unexpected(std::move(target.error()));
    if (auto ok = check_replaceable(*target); !ok) return ok;
    const std::string folder = parent_of(target->path);
    std::string temp;
    auto created = create_in(folder, temp);
    if (!created) return std::unexpected(std::move(created.error()));
    UniqueFd file{*created};
    auto written = [&]() -> std::expected<void, BinaryFormatError> {
        BufferedWriter writer(file.fd);
        for (const auto& part : parts)
            if (auto ok = writer.write(part); !ok) return ok;
        if (auto ok = writer.flush(); !ok) return ok;
        if (target->existing) keep_owner_and_mode(file.fd, *target->existing);
        if (::fsync(file.fd) != 0) return std::unexpected(os_error(errno));
        if (::close(file.release()) != 0) return std::unexpected(os_error(errno));
        if (::rename(temp.c_str(), target->path.c_str()) != 0)
            return std::unexpected(os_error(errno));
        return {};
    }();
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    // The rename itself reaches the device with the folder; a failure here leaves a good file.
    UniqueFd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) (void)::fsync(dir.fd);
    return {};
}

}  // namespace vorix
