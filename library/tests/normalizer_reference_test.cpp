// Compares every normalizer kind with the Hugging Face `tokenizers` normalizers of the same kind
// on real text. normalizer_reference.py (run with the project's .venv) writes the expected
// outputs, with this system's deliberate departures applied and named; this test reads them.
// It runs with the other library tests (ctest, tools/test.sh) and skips when the .venv with
// `tokenizers` or the shared corpus is missing. The departures seen are printed at the end.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "normalizer/normalizer.h"

namespace vorix {
namespace {

namespace fs = std::filesystem;

// Each record holds nine expected outputs, one for each kind value 0 to 8, read in that order.
constexpr int kKinds = 9;
// Exit status by which the script reports missing data or a missing package; the test then skips
// instead of failing.
constexpr int kSkipExit = 77;

// Reads the script's output as little-endian 32-bit numbers and length-prefixed byte strings. A
// short read sets ok to false and yields 0 or an empty view. After that, bytes() returns empty on
// every call, so the caller only needs to check ok once at the end.
struct Reader {
    std::string data;
    std::size_t pos = 0;
    bool ok = true;

    std::uint32_t u32() {
        // Subtracting from the size, with pos never past it, avoids the overflow that pos + 4
        // could hit.
        if (data.size() - pos < 4) {
            ok = false;
            return 0;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(data.data() + pos);
        pos += 4;
        // p[3] is widened before the shift because the int it would otherwise promote to cannot
        // hold a top byte of 0x80 or more. The bytes 01 00 00 80 give 0x80000001.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    std::string_view bytes() {
        const std::uint32_t n = u32();
        // Skips when the length read already failed, and checks the length against the bytes left
        // rather than trusting it.
        if (!ok || data.size() - pos < n) {
            ok = false;
            return {};
        }
        // The view points into data, so it stays valid only while data is unchanged; departure
        // names are copied into strings for that reason.
        std::string_view out(data.data() + pos, n);
        pos += n;
        return out;
    }
};

// Unlike show in the kinds test, this also escapes the backslash itself, so an escaped "\x41" in
// the text cannot be mistaken for a single byte.
std::string escaped(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// The first difference with a little context on both sides.
std::string first_difference(std::string_view got, std::string_view want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    // The window starts up to 24 bytes before the mismatch and spans 60 bytes. A mismatch at byte
    // 100 shows bytes 76 to 135, and one at byte 10 starts at 0. substr clamps at each string's
    // end.
    const std::size_t from = i < 24 ? 0 : i - 24;
    return "at byte " + std::to_string(i) + ": got \"" + escaped(got.substr(from, 60)) +
           "\", want \"" + escaped(want.substr(from, 60)) + "\"";
}

TEST(NormalizerReference, MatchesTokenizersOnRealText) {
    const fs::path source(VORIX_SOURCE_DIR);
    const fs::path python = source / ".venv" / "bin" / "python";
    const fs::path script = source / "library" / "tests" / "normalizer_reference.py";
    if (!fs::exists(python)) GTEST_SKIP() << "no Python environment at " << python;
    const fs::path out = fs::temp_directory_path() /
                         ("vorix_normalizer_reference_" + std::to_string(::getpid()) + ".bin");
    const std::string command = "\"" + python.string() + "\" \"" + script.string() + "\" \"" +
                                std::string(VORIX_SHARED_DIR) + "\" \"" + out.string() + "\"";
    // std::system returns a wait status, hence the decoding with WIFEXITED and WEXITSTATUS.
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipExit) {
        GTEST_SKIP() << "reference data or the tokenizers package is missing";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

    Reader in;
    {
        std::ifstream file(out, std::ios::binary);
        in.data.assign(std::istreambuf_iterator<char>(file), {});
    }
    // The file is removed before any assertion on its contents, so a failing check does not leave
    // it behind.
    fs::remove(out);
    // The four-byte tag checked before any count is read; pos then skips it.
    ASSERT_EQ(in.data.substr(0, 4), "VNRF");
    in.pos = 4;
    std::vector<std::string> departures;
    // The count-prefixed list of departure names comes first; mask bit d in each output refers to
    // entry d.
    for (std::uint32_t i = in.u32(); in.ok && i > 0; --i) departures.emplace_back(in.bytes());
    std::vector<int> departure_counts(departures.size(), 0);

    const std::uint32_t records = in.u32();
    int failures = 0;
    for (std::uint32_t r = 0; r < records && in.ok; ++r) {
        const std::string_view input = in.bytes();
        for (int kind = 0; kind < kKinds; ++kind) {
            const std::string_view want = in.bytes();
            // Bit d set means the expected output had departure d applied; only the first 32
            // departures can be counted this way.
            const std::uint32_t mask = in.u32();
            for (std::size_t d = 0; d < departures.size(); ++d) {
                if (mask & (1u << d)) ++departure_counts[d];
            }
            const NormalizedText got =
                apply_normalizer(static_cast<NormalizerKind>(kind), input);
            // Every mismatch is counted, but only the first 20 are reported, to keep a broken kind
            // from flooding the log.
            if (got.view() != want && ++failures <= 20) {
                ADD_FAILURE() << "kind " << kind << ", text " << r << " (\""
                              << escaped(input.substr(0, 40)) << "\"...): "
                              << first_difference(got.view(), want);
            }
        }
    }
    // Checked after the loop, since the loop stops early once ok turns false and a short file
    // would otherwise pass with fewer records.
    ASSERT_TRUE(in.ok) << "reference file truncated";
    EXPECT_EQ(failures, 0);
    for (std::size_t d = 0; d < departures.size(); ++d) {
        std::cout << "departure from tokenizers: " << departures[d] << ": "
                  << departure_counts[d] << " outputs\n";
    }
}

}  // namespace
}  // namespace vorix
