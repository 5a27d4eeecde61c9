/*
 * Encodes two texts as one pair. Each text is split with added tokens, and both are truncated
 * together when the tokenizer has truncation settings. They are then joined into ids and type ids
 * by the post-processor, and the result is built into an encoding.
 */
#include "tokenizer/finishing.h"
#include "tokenizer/tokenizer.h"

namespace vorix {

Encoding encode_pair(const Tokenizer& tokenizer, std::string_view text_a, std::string_view text_b,
                     bool add_special_tokens) {
    std::vector<TokenId> first = encode_with_added_tokens(tokenizer, text_a);
    std::vector<TokenId> second = encode_with_added_tokens(tokenizer, text_b);
    // Truncation comes before post-processing, so the special tokens joined afterwards are never
    // cut. The count passed for them is a pair's (`true`) and follows `add_special_tokens`.
    if (tokenizer.truncation) {
        truncate_pair(first, second,
                      truncation_target(tokenizer.truncation->max_length,
                                        special_tokens_for(tokenizer, true, add_special_tokens)),
                      tokenizer.truncation->strategy, tokenizer.truncation->direction);
    }
    // Without special tokens the pair is joined and typed as with no post-processor.
    auto [ids, types] = post_process_pair(
        add_special_tokens ? tokenizer.post_processor : PostProcessor{NoPostProcessor{}}, first,
        second);
    // `ids` and `types` have the same length, with type 0 for the first text's part and 1 for the
    // second's.
    return encoding_from_pair_ids(std::move(ids), std::move(types));
}

}  // namespace vorix
