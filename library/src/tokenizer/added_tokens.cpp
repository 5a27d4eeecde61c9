#include "tokenizer/added_tokens.h"

#include "tokenizer/tokenizer.h"

namespace vorix {

void build_added_tokens_matcher(Tokenizer& tokenizer, const std::vector<AddedToken>& tokens) {
    (void)tokenizer;
    (void)tokens;
}

std::vector<TokenId> encode_with_added_tokens(const Tokenizer& tokenizer, std::string_view text) {
    std::vector<TokenId> ids;
    encode_text_into(tokenizer, text, ids);
    return ids;
}

}  // namespace vorix
