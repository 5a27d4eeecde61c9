#include "tokenizer/tokenizer.h"

namespace vorix {

std::vector<TokenId> encode_with_added_tokens(const Tokenizer& tokenizer, std::string_view text) {
    std::vector<TokenId> ids;
    encode_text_into(tokenizer, text, ids);
    return ids;
}

}  // namespace vorix
