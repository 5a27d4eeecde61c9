#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/token_id.h"
#include "encoder/wordpiece.h"
#include "normalizer/normalizer.h"

namespace vorix {

// What a Bert normalizer and the Bert scanner make of one character, taken alone.
enum class BertCharClass : std::uint8_t {
    Word,     // its bytes (none when the normalizer removes it) join the word around it
    Space,    // whitespace: ends the word before it
    Alone,    // punctuation or CJK: a piece of its own
    Complex,  // anything else: it may act on its neighbours (reordered combining marks)
};

// 16 bytes: its bytes are copied as one block.
struct BertChar {
    char bytes[14];
    std::uint8_t len;
    BertCharClass cls;
};
static_assert(sizeof(BertChar) == 16);

// The ids that normalizing `text` with `normalizer`, the Bert scanner and WordPiece give, found
// character by character from a table of BertChar (built on first need per block of 256
// characters and kept for the process) without normalizing the whole text first.
// Returns false, appending nothing, when a character of the text is Complex.
bool encode_bert_by_chars(const WordPieceEncoder& wp, NormalizerKind normalizer,
                          std::string_view text, std::vector<TokenId>& out);

}  // namespace vorix
