#include "encoder/backtracking_parallel.h"

#include "chunk.h"
#include "common/parallel.h"

namespace vorix {

std::vector<TokenId> encode_backtracking_chunk(const BacktrackingEncoder& encoder,
                                               std::string_view chunk) {
    return encode_backtracking(encoder, chunk);
}

std::vector<std::vector<TokenId>> parallel_encode_backtracking(
    const std::vector<std::string_view>& chunks, const BacktrackingEncoder& encoder) {
    return run_scoped<std::vector<TokenId>>(
        chunks.size(), [&](std::size_t i) { return encode_backtracking_chunk(encoder, chunks[i]); });
}

void encode_backtracking_long_into(const BacktrackingEncoder& encoder, std::string_view piece,
                                   std::vector<TokenId>& out) {
    // Asked afresh on every call; 0 means the platform cannot tell.
    std::uint64_t threads = hardware_threads();
    if (threads == 0) threads = 1;
    const std::size_t target = static_cast<std::size_t>(piece.size() / threads);
    Chunker chunker = make_delimiter_chunker(piece, " \n", target, /*prefix=*/true);
    std::vector<std::string_view> chunks;
    while (auto chunk = next_chunk(chunker)) chunks.push_back(*chunk);
    if (chunks.size() <= 1) {
        encode_backtracking_into(encoder, piece, out);
        return;
    }
    std::vector<std::vector<TokenId>> parts = parallel_encode_backtracking(chunks, encoder);
    std::size_t total = out.size();
    for (const auto& p : parts) total += p.size();
    out.reserve(total);
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
}

}  // namespace vorix
