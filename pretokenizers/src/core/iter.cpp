/*
 * Maps stored family codes to pre-tokenizer kinds and walks a text piece by piece.
 * make_pre_token_iter checks the kind and its patterns once; next_piece then hands the iterator's
 * position to the kind's scanner, which returns where the piece ends, and moves the position
 * there.
 */
#include "core/iter.h"

#include "common/internal_fault.h"
#include "impls/bert.h"
#include "impls/cl100k.h"
#include "impls/gpt2.h"
#include "impls/letter_mark.h"
#include "impls/o200k.h"

namespace vorix {

PreTokenizerKind pre_tokenizer_kind_from_family(std::uint32_t family) {
    // Indexed by family code, not by enum value: family 2 gives Cl100k although Bert has value 2,
    // and no code gives Regex.
    static constexpr PreTokenizerKind kByFamily[] = {
        PreTokenizerKind::None,          PreTokenizerKind::Gpt2,
        PreTokenizerKind::Cl100k,        PreTokenizerKind::O200k,
        PreTokenizerKind::Bert,          PreTokenizerKind::Cl100kSingleDigit,
        PreTokenizerKind::LetterMark,    PreTokenizerKind::Gpt2SingleDigit,
        PreTokenizerKind::LetterMarkSingleDigit,
    };
    // Codes past the table's nine entries fall back to None instead of reading outside it.
    return family < 9 ? kByFamily[family] : PreTokenizerKind::None;
}

PreTokenIter make_pre_token_iter(PreTokenizerKind kind, std::string_view text,
                                 const RegexPreTokenizer* regex) {
    if (kind == PreTokenizerKind::None)
        throw InternalFault("pre-tokenizer: no piece iterator for a text that is one piece");
    if (kind == PreTokenizerKind::Regex && regex == nullptr)
        throw InternalFault("pre-tokenizer: a split-pattern iterator without its patterns");
    return PreTokenIter{kind, text, 0, regex};
}

bool next_piece(PreTokenIter& iter, std::string_view& piece) {
    const std::string_view text = iter.text;
    const std::size_t start = iter.pos;
    // Scanners need a start inside the text, so the end is tested here first.
    if (start >= text.size()) return false;
    std::size_t end = text.size();
    switch (iter.kind) {
        case PreTokenizerKind::Gpt2: end = scan_gpt2(text, start, false); break;
        case PreTokenizerKind::Gpt2SingleDigit: end = scan_gpt2(text, start, true); break;
        case PreTokenizerKind::Cl100k: end = scan_cl100k(text, start, false); break;
        case PreTokenizerKind::Cl100kSingleDigit: end = scan_cl100k(text, start, true); break;
        case PreTokenizerKind::O200k: end = scan_o200k(text, start); break;
        case PreTokenizerKind::LetterMark: end = scan_letter_mark(text, start, false); break;
        case PreTokenizerKind::LetterMarkSingleDigit:
            end = scan_letter_mark(text, start, true);
            break;
        case PreTokenizerKind::Bert: {
            // Whitespace between pieces belongs to none of them.
            std::size_t s = 0;
            // On false only whitespace remained; moving pos to the end makes later calls stop at
            // once.
            if (!scan_bert(text, start, s, end)) {
                iter.pos = text.size();
                return false;
            }
            // The piece starts at s, after the skipped whitespace, not at start.
            piece = text.substr(s, end - s);
            iter.pos = end;
            return true;
        }
        case PreTokenizerKind::Regex:
            // Relies on make_pre_token_iter having refused a Regex iterator without patterns.
            end = regex_next_piece(*iter.regex, text, start);
            break;
        case PreTokenizerKind::None:
            // The rest of the text is one piece.
            break;
    }
    piece = text.substr(start, end - start);
    iter.pos = end;
    return true;
}

}  // namespace vorix
