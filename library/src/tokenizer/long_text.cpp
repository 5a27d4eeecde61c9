/*
 * Encodes one long stretch on the worker threads. Split patterns take the regex path. Under the
 * built-in scanners, the stretch is cut where no piece can cross and each chunk is encoded with
 * encode_span_into on its own thread. The parts are then appended in chunk order, so the ids match
 * those of a single-threaded run.
 */
#include "tokenizer/long_text.h"

#include "common/parallel.h"
#include "tokenizer/regex_long_text.h"
#include "tokenizer/space_cuts.h"

namespace vorix {

bool encode_long_text_into(const Tokenizer& tokenizer, std::string_view stretch,
                           std::vector<TokenId>& out) {
    if (tokenizer.pre_tokenizer_kind == PreTokenizerKind::Regex)
        return encode_regex_long_text_into(tokenizer, stretch, thread_count(), out);
    const std::vector<std::string_view> chunks = space_cut_chunks(
        stretch, thread_count(), tokenizer.normalizer_kind, tokenizer.pre_tokenizer_kind);
    // Fewer than two chunks gives nothing to share: false, with `out` untouched.
    if (chunks.size() < 2) return false;
    std::vector<std::vector<TokenId>> parts =
        run_scoped<std::vector<TokenId>>(chunks.size(), [&](std::size_t i) {
            std::vector<TokenId> ids;
            encode_span_into(tokenizer.encoder, tokenizer.normalizer_kind,
                             tokenizer.pre_tokenizer_kind, tokenizer.regex.get(), chunks[i], ids);
            return ids;
        });
    // The total counts the ids already in `out`, so one reserve covers every append.
    std::size_t total = out.size();
    for (const auto& p : parts) total += p.size();
    out.reserve(total);
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return true;
}

}  // namespace vorix
