/*
 * Encodes or counts many texts through map_texts, producing one result for each index of texts.
 * encode_batch then pads every encoding to a common target derived from the longest one.
 */
#include <algorithm>
#include <vector>

#include "tokenizer/finishing.h"
#include "tokenizer/map_texts.h"
#include "tokenizer/tokenizer.h"

namespace vorix {

std::vector<Encoding> encode_batch(const Tokenizer& tokenizer,
                                   std::span<const std::string_view> texts,
                                   bool add_special_tokens) {
    std::vector<Encoding> encodings = map_texts<Encoding>(
        texts, [&](std::size_t i) { return encode(tokenizer, texts[i], add_special_tokens); });
    // Padding waits until every text is encoded, because its target depends on the longest id
    // count in the batch. batch_padding_target turns that count into the final length.
    if (tokenizer.padding) {
        std::uint64_t longest = 0;
        for (const Encoding& e : encodings) longest = std::max<std::uint64_t>(longest, e.ids.size());
        const std::uint64_t target = batch_padding_target(*tokenizer.padding, longest);
        for (Encoding& e : encodings) pad_encoding(e, target, *tokenizer.padding);
    }
    return encodings;
}

std::vector<std::uint64_t> count_tokens_batch(const Tokenizer& tokenizer,
                                              std::span<const std::string_view> texts) {
    return map_texts<std::uint64_t>(
        texts, [&](std::size_t i) { return count_tokens(tokenizer, texts[i]); });
}

}  // namespace vorix
