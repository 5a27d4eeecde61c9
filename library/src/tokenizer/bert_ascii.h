#pragma once

#include <string_view>
#include <vector>

#include "core/iter.h"
#include "encoder/encoder.h"
#include "normalizer/normalizer.h"

namespace vorix {

// The BERT road for a span of printable ASCII (tab, line feed and carriage return allowed): BERT
// cleaning then only turns whitespace into spaces and lowercasing only folds A-Z, neither of
// which moves a piece boundary, so the words are found in the raw span and folded one at a time
// instead of normalizing the whole span first. Appends the ids that normalizing, the Bert scanner
// and WordPiece give, and returns true; returns false, appending nothing, for any other span or
// combination (the caller takes the general road).
bool encode_bert_ascii_into(const Encoder& encoder, NormalizerKind normalizer,
                            PreTokenizerKind kind, std::string_view span,
                            std::vector<TokenId>& out);

}  // namespace vorix
