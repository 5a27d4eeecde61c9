#pragma once

#include <optional>
#include <vector>

#include "common/token_id.h"
#include "hf/json.h"
#include "tokenizer/added_tokens.h"
#include "tokenizer/post_processor.h"

namespace vorix {

struct Tokenizer;

// root."post_processor" reduced to no special tokens, [CLS]/[SEP] or a beginning-of-sequence
// token; only a template's "single" list is read.
PostProcessor read_post_processor(const JsonValue& root);

PostProcessor classify_template(const JsonValue& root, const JsonValue& items);

// root."padding"."pad_id", else the id of the first added token with a well-known pad text.
std::optional<TokenId> read_pad_id(const JsonValue& root);

// One "added_tokens" element: an unsigned id and a content of at least 2 bytes.
std::optional<AddedToken> read_added_token(const JsonValue& element);

std::vector<AddedToken> read_added_tokens(const JsonValue& root);

// Builds the tokenizer's added-token matcher from root."added_tokens", when any entry qualifies.
void load_added_tokens(Tokenizer& tokenizer, const JsonValue& root);

}  // namespace vorix
