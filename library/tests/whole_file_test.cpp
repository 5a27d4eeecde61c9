// The whole-file reader both loaders use: what it refuses before reading, the size cap (also
// for a file that grows past it while read), and whole reads on one thread and on several.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/os_error.h"
#include "common/parallel.h"
#include "common/whole_file.h"
#include "fixtures.h"

namespace vorix {
namespace {

using testing::TempDir;

// The ofstream temporary is destroyed at the end of the statement, which closes and flushes the
// file before any read.
void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(WholeFile, RefusalsAndTheSizeCap) {
    TempDir dir;
    const std::string text = "0123456789";
    write_file(dir.path / "ten", text);
    // The symlink target is relative, so it resolves inside the temp directory. The case table
    // expects the link to be followed.
    std::filesystem::create_symlink("ten", dir.path / "link");
    const std::string fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string fifo_with_writer = dir.path / "fifo_with_writer";
    ASSERT_EQ(::mkfifo(fifo_with_writer.c_str(), 0600), 0);
    // Opening the second FIFO read-write keeps a writer on it and leaves two bytes waiting. A
    // refusal of it therefore cannot come from finding the pipe empty.
    const int writer = ::open(fifo_with_writer.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "{}", 2), 2);

    const std::string efbig = os_error_text(EFBIG);
    struct Case {
        std::string path;
        std::uint64_t max_bytes;
        std::optional<std::string> bytes;  // the file read, or else
        std::string message;               // the refusal
    };
    // The cap is inclusive: the 10-byte file reads in full under max_bytes 10 and is refused with
    // EFBIG under 9. Directories, FIFOs, device files and a path with an embedded NUL are each
    // refused with their own message.
    for (const Case& c : std::vector<Case>{
             {dir.path / "ten", 10, text, ""},
             {dir.path / "link", 10, text, ""},
             {dir.path / "ten", 9, std::nullopt, efbig},
             {dir.path / "missing", 10, std::nullopt, os_error_text(ENOENT)},
             {dir.path, 10, std::nullopt, os_error_text(EISDIR)},
             {fifo, 10, std::nullopt, std::string(kNotARegularFile)},
             {fifo_with_writer, 10, std::nullopt, std::string(kNotARegularFile)},
             {"/dev/zero", 10, std::nullopt, std::string(kNotARegularFile)},
             {"/dev/null", 10, std::nullopt, std::string(kNotARegularFile)},
             {std::string("ten\0x", 5), 10, std::nullopt, std::string(kNulInPath)},
             // Reports a size of 0 and then holds more than the cap: the read stops at the cap.
             {"/proc/self/status", 16, std::nullopt, efbig},
         }) {
        // On success the bytes must match exactly; on failure only the error message is compared.
        auto got = read_regular_file(c.path, c.max_bytes);
        if (c.bytes) {
            ASSERT_TRUE(got) << c.path << ": " << got.error().message;
            EXPECT_EQ(*got, *c.bytes) << c.path;
        } else {
            ASSERT_FALSE(got) << c.path;
            EXPECT_EQ(got.error().message, c.message) << c.path;
        }
    }
    ::close(writer);
}

TEST(WholeFile, ReadsPastTheReportedSize) {
    // The file reports a size of 0 but has content, and with a 1 MiB cap the reader has to keep
    // reading past the reported size.
    auto status = read_regular_file("/proc/self/status", std::uint64_t{1} << 20);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_TRUE(status->starts_with("Name:")) << *status;
}

TEST(WholeFile, LargeFileOnOneThreadAndOnSeveral) {
    TempDir dir;
    // 9 MiB plus 3 bytes, filled with (i * 131) >> 7 so the bytes vary (for example 1, 2 at i = 1,
    // 2). Any piece placed at the wrong offset would change the result.
    std::string bytes((std::size_t{9} << 20) + 3, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 7);
    write_file(dir.path / "large", bytes);
    for (const std::uint64_t threads : {1, 4}) {
        set_thread_count_override(threads);
        auto got = read_regular_file(dir.path / "large", bytes.size());
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_TRUE(*got == bytes) << threads << " threads";
        // One byte below the file size must still be refused, on both thread counts.
        auto capped = read_regular_file(dir.path / "large", bytes.size() - 1);
        ASSERT_FALSE(capped);
        EXPECT_EQ(capped.error().message, os_error_text(EFBIG));
    }
    // The loop leaves the override at 4; setting it back to 0 keeps later tests from inheriting
    // that.
    set_thread_count_override(0);
}

}  // namespace
}  // namespace vorix
