#include "tokenizer/long_text.h"

#include "chunk.h"
#include "common/parallel.h"
#include "tokenizer/space_cuts.h"

namespace vorix {

std::vector<std::string_view> long_text_chunks(std::string_view stretch, std::uint64_t threads) {
    Chunker chunker = make_delimiter_chunker(
        stretch, " ", static_cast<std::size_t>(stretch.size() / (threads == 0 ? 1 : threads)),
        /*prefix=*/true);
    // Each chunk is normalized and pre-tokenized on its own, which needs whole characters.
    chunker.whole_chars = true;
    std::vector<std::string_view> chunks;
    while (auto chunk = next_chunk(chunker)) chunks.push_back(*chunk);
    return chunks;
}

bool encode_long_text_into(const Tokenizer& tokenizer, std::string_view stretch,
                           std::vector<TokenId>& out) {
    // A custom pattern may match across spaces: it keeps the plain cut.
    const std::vector<std::string_view> chunks =
        tokenizer.pre_tokenizer_kind == PreTokenizerKind::Regex
            ? long_text_chunks(stretch, thread_count())
            : space_cut_chunks(stretch, thread_count(), tokenizer.normalizer_kind,
                               tokenizer.pre_tokenizer_kind);
    if (chunks.size() < 2) return false;
    std::vector<std::vector<TokenId>> parts =
        run_scoped<std::vector<TokenId>>(chunks.size(), [&](std::size_t i) {
            std::vector<TokenId> ids;
            encode_span_into(tokenizer.encoder, tokenizer.normalizer_kind,
                             tokenizer.pre_tokenizer_kind, tokenizer.regex.get(), chunks[i], ids);
            return ids;
        });
    std::size_t total = out.size();
    for (const auto& p : parts) total += p.size();
    out.reserve(total);
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return true;
}

}  // namespace vorix
