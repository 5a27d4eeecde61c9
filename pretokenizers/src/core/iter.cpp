#include "core/iter.h"

namespace vorix {

PreTokenizerKind pre_tokenizer_kind_from_family(std::uint32_t family) {
    static constexpr PreTokenizerKind kByFamily[] = {
        PreTokenizerKind::None,          PreTokenizerKind::Gpt2,
        PreTokenizerKind::Cl100k,        PreTokenizerKind::O200k,
        PreTokenizerKind::Bert,          PreTokenizerKind::Cl100kSingleDigit,
        PreTokenizerKind::LetterMark,    PreTokenizerKind::Gpt2SingleDigit,
        PreTokenizerKind::LetterMarkSingleDigit,
    };
    return family < 9 ? kByFamily[family] : PreTokenizerKind::None;
}

bool next_piece(PreTokenIter& iter, std::string_view& piece) {
    if (iter.pos >= iter.text.size()) return false;
    // Scanners join as they are built; until then the rest of the text is one piece.
    piece = iter.text.substr(iter.pos);
    iter.pos = iter.text.size();
    return true;
}

}  // namespace vorix
