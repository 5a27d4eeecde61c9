#pragma once

#include <string>
#include <vector>

#include "common/token_id.h"

namespace vorix {

struct Tokenizer;

// A string the tokenizer treats as one token wherever it occurs in the raw text.
struct AddedToken {
    TokenId id = 0;
    std::string content;
};

// Replaces the tokenizer's added-token matcher with one for `tokens` (entries with an empty
// content are skipped; of equal contents the later id counts), and the table of those whose ids
// lie past the decoder vocabulary (of equal ids the later content counts). An empty list changes
// nothing. Needs the decoder vocabulary in place.
void build_added_tokens_matcher(Tokenizer& tokenizer, const std::vector<AddedToken>& tokens);

}  // namespace vorix
