#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/internal_fault.h"
#include "core/iter.h"

namespace vorix {
namespace {

// The scanners see valid UTF-8; should a text end inside a character all the same, its bytes
// stay in the last piece and nothing past the end is read (the texts are heap copies of exactly
// their bytes, so that the address sanitizer sees any read beyond them).
TEST(Scanners, NeverReadPastACharacterCutOffByTheEnd) {
    using K = PreTokenizerKind;
    for (const K kind : {K::Gpt2, K::Gpt2SingleDigit, K::Cl100k, K::Cl100kSingleDigit, K::O200k,
                         K::LetterMark, K::LetterMarkSingleDigit}) {
        for (const std::string_view text : {"ab\xE4\xB8", " \xF0\x9F\x98", "'\xC3", "  \xE4",
                                            "x  \xE4", ".\xF0", "1\xC3"}) {
            const auto bytes = std::make_unique<char[]>(text.size());
            std::memcpy(bytes.get(), text.data(), text.size());
            PreTokenIter iter = make_pre_token_iter(kind, {bytes.get(), text.size()});
            std::string joined;
            std::string_view piece;
            while (next_piece(iter, piece)) joined += piece;
            EXPECT_EQ(joined, text) << static_cast<int>(kind);
        }
    }
}

TEST(PieceIterator, NoIteratorForTheWholeTextKind) {
    EXPECT_THROW(make_pre_token_iter(PreTokenizerKind::None, "x"), InternalFault);
}

}  // namespace
}  // namespace vorix
