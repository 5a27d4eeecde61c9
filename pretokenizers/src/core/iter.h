#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorix {

enum class PreTokenizerKind : std::uint8_t {
    Gpt2 = 0,
    Cl100k = 1,
    Bert = 2,
    O200k = 3,
    Cl100kSingleDigit = 4,
    Gpt2SingleDigit = 5,
    LetterMark = 6,
    LetterMarkSingleDigit = 7,
    Regex = 8,
    None = 9,  // the whole normalized text is one piece
};

// The kind that a stored pre-tokenizer family code (0-8) stands for; None above 8 (the readers
// refuse such codes before asking).
PreTokenizerKind pre_tokenizer_kind_from_family(std::uint32_t family);

struct RegexPreTokenizer;

// Steps over the pieces of a normalized text; each piece is a slice of the text.
struct PreTokenIter {
    PreTokenizerKind kind = PreTokenizerKind::None;
    std::string_view text;
    std::size_t pos = 0;
    const RegexPreTokenizer* regex = nullptr;  // kind Regex only; borrowed
};

// An iterator over `text` for every kind but None, whose text is one piece and which has no
// iterator (asking for one is an internal fault).
PreTokenIter make_pre_token_iter(PreTokenizerKind kind, std::string_view text,
                                 const RegexPreTokenizer* regex = nullptr);

// Stores the next piece and returns true, or returns false at the end. Pieces are non-empty,
// in order, and cover the text.
bool next_piece(PreTokenIter& iter, std::string_view& piece);

}  // namespace vorix
