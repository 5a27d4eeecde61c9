#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "impls/bert.h"
#include "impls/cl100k.h"
#include "impls/gpt2.h"
#include "impls/letter_mark.h"
#include "impls/o200k.h"
#include "impls/regex.h"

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

// Stores the next piece and returns true, or returns false at the end. Pieces are non-empty, in
// order, and cover the text, except that Bert leaves out the whitespace between its pieces.
bool next_piece(PreTokenIter& iter, std::string_view& piece);

// Calls `fn(piece)` for every piece of `text` in order: the pieces that stepping next_piece gives,
// with the kind's scanner chosen once for the text instead of at every piece. Kinds without a
// scanner here step next_piece.
template <class Fn>
void for_each_piece(PreTokenizerKind kind, std::string_view text, const RegexPreTokenizer* regex,
                    Fn&& fn) {
    const auto scan_all = [&](auto scan) {
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t end = scan(pos);
            fn(std::string_view(text.data() + pos, end - pos));  // pos < end <= size: no check
            pos = end;
        }
    };
    switch (kind) {
        case PreTokenizerKind::Gpt2:
            return scan_all([&](std::size_t p) { return scan_gpt2(text, p, false); });
        case PreTokenizerKind::Gpt2SingleDigit:
            return scan_all([&](std::size_t p) { return scan_gpt2(text, p, true); });
        case PreTokenizerKind::Cl100k:
            return scan_all([&](std::size_t p) { return scan_cl100k(text, p, false); });
        case PreTokenizerKind::Cl100kSingleDigit:
            return scan_all([&](std::size_t p) { return scan_cl100k(text, p, true); });
        case PreTokenizerKind::O200k:
            return scan_all([&](std::size_t p) { return scan_o200k(text, p); });
        case PreTokenizerKind::LetterMark:
            return scan_all([&](std::size_t p) { return scan_letter_mark(text, p, false); });
        case PreTokenizerKind::LetterMarkSingleDigit:
            return scan_all([&](std::size_t p) { return scan_letter_mark(text, p, true); });
        case PreTokenizerKind::Regex:
            if (regex == nullptr) break;
            return scan_all([&](std::size_t p) { return regex_next_piece(*regex, text, p); });
        case PreTokenizerKind::Bert:
            for (std::size_t pos = 0, s = 0; scan_bert(text, pos, s, pos);)
                fn(text.substr(s, pos - s));
            return;
        default:
            break;
    }
    PreTokenIter iter = make_pre_token_iter(kind, text, regex);
    std::string_view piece;
    while (next_piece(iter, piece)) fn(piece);
}

}  // namespace vorix
