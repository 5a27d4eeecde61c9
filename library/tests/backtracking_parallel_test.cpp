#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chunk.h"
#include "encoder/backtracking.h"
#include "encoder/backtracking_parallel.h"
#include "fixtures.h"
#include "common/parallel.h"

namespace vorix {
namespace {

using testing::byte_level_tokens;
using testing::entries_of;
using testing::merges_of;

// Pins the thread count for one test.
struct ThreadCount {
    explicit ThreadCount(std::uint64_t n) { set_thread_count_override(n); }
    ~ThreadCount() { set_thread_count_override(0); }
};

// "x y" is one token, so a cut before its space changes the ids next to the cut.
const std::vector<std::string> kTokens = byte_level_tokens({"x ", "x y", "x y\n"});

BacktrackingEncoder make() {
    return backtracking_encoder_from_json(
               entries_of(kTokens), merges_of(kTokens, {{"x", " "}, {"x ", "y"}, {"x y", "\n"}}),
               256)
        .first;
}

std::string text_of(std::size_t n) {
    std::string s;
    while (s.size() < n) s += s.size() % 700 == 0 ? "x y\n" : "x y ";
    s.resize(n);
    return s;
}

std::vector<std::string_view> chunks_of(std::string_view piece, std::size_t threads) {
    Chunker c = make_delimiter_chunker(piece, " \n", piece.size() / threads, true);
    std::vector<std::string_view> chunks;
    while (auto chunk = next_chunk(c)) chunks.push_back(*chunk);
    return chunks;
}

std::vector<TokenId> joined(const BacktrackingEncoder& enc,
                            const std::vector<std::string_view>& chunks) {
    std::vector<TokenId> out;
    for (auto chunk : chunks) {
        auto ids = encode_backtracking(enc, chunk);
        out.insert(out.end(), ids.begin(), ids.end());
    }
    return out;
}

TEST(BacktrackingLongPiece, OneThreadEncodesWhole) {
    ThreadCount pin(1);
    const BacktrackingEncoder enc = make();
    const std::string piece = text_of(25000);
    EXPECT_EQ(encode_backtracking_piece(enc, piece), encode_backtracking(enc, piece));
}

TEST(BacktrackingLongPiece, ChunksFromTenThousandBytes) {
    ThreadCount pin(4);
    const BacktrackingEncoder enc = make();
    // 9,999 bytes are encoded in one call.
    const std::string short_piece = text_of(9999);
    EXPECT_EQ(encode_backtracking_piece(enc, short_piece), encode_backtracking(enc, short_piece));

    const std::string piece = text_of(10000);
    // Cuts fall just before the last space or line feed of each 2,500-byte window, so a short
    // rest makes a fifth chunk.
    const auto chunks = chunks_of(piece, 4);
    ASSERT_EQ(chunks.size(), 5u);
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        EXPECT_TRUE(chunks[i][0] == ' ' || chunks[i][0] == '\n') << i;
        if (i < 4) {
            EXPECT_NEAR(static_cast<double>(chunks[i - 1].size()), 2498.0, 2.0) << i;
        }
    }
    const auto ids = encode_backtracking_piece(enc, piece);
    EXPECT_EQ(ids, joined(enc, chunks));
    EXPECT_NE(ids, encode_backtracking(enc, piece));  // ids next to the cuts differ
    EXPECT_EQ(parallel_encode_backtracking(chunks, enc).size(), chunks.size());
}

// A window without a space or line feed is cut hard, inside a character if need be.
TEST(BacktrackingLongPiece, HardCutsWithoutDelimiters) {
    ThreadCount pin(3);
    const BacktrackingEncoder enc = make();
    std::string piece;
    while (piece.size() < 30001) piece += "\xC3\xA9";
    const auto chunks = chunks_of(piece, 3);
    ASSERT_EQ(chunks.size(), 4u);  // 10,000 + 10,000 + 10,000 + 1 bytes
    EXPECT_EQ(chunks[0].size(), 10000u);
    EXPECT_EQ(encode_backtracking_piece(enc, piece), joined(enc, chunks));
    EXPECT_EQ(encode_backtracking_piece(enc, piece).size(), piece.size());
}

// Long pieces encoded from many workers at once: the nested threads are bounded by the shared
// budget, and where a chunk runs changes no id.
TEST(BacktrackingLongPiece, NestedInsideWorkers) {
    ThreadCount pin(8);
    const BacktrackingEncoder enc = make();
    const std::string piece = text_of(40000);
    const auto want = joined(enc, chunks_of(piece, 8));
    const auto results = run_scoped<std::vector<TokenId>>(
        32, [&](std::size_t) { return encode_backtracking_piece(enc, piece); });
    for (const auto& r : results) EXPECT_EQ(r, want);
}

}  // namespace
}  // namespace vorix
