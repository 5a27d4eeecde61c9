#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "../../library/src/common/internal_fault.h"
#include "core/iter.h"
#include "util/utf8.h"

namespace vorix {
namespace {

TEST(DecodeChar, DecodesEachLength) {
    const std::string text = "\u00e9\u4e2d\U0001F600";
    EXPECT_EQ(decode_char(text, 0).cp, 0xE9u);
    EXPECT_EQ(decode_char(text, 0).len, 2u);
    EXPECT_EQ(decode_char(text, 2).cp, 0x4E2Du);
    EXPECT_EQ(decode_char(text, 2).len, 3u);
    EXPECT_EQ(decode_char(text, 5).cp, 0x1F600u);
    EXPECT_EQ(decode_char(text, 5).len, 4u);
}

// A heap copy of exactly the text's bytes, so that a read past its end is caught by the address
// sanitizer.
struct ExactBuffer {
    explicit ExactBuffer(std::string_view s) : bytes(new char[s.size()]), size(s.size()) {
        std::memcpy(bytes.get(), s.data(), s.size());
    }
    std::string_view view() const { return {bytes.get(), size}; }
    std::unique_ptr<char[]> bytes;
    std::size_t size;
};

// A character cut off by the end of the text is a fault of the caller; it is reported and never
// read past.
TEST(DecodeChar, TruncatedCharacterAtTheEndIsAnInternalFault) {
    for (const std::string_view cut : {"\xC3", "\xE4\xB8", "\xE4", "\xF0\x9F\x98", "\xF0"}) {
        const ExactBuffer buffer(cut);
        EXPECT_THROW(decode_char(buffer.view(), 0), InternalFault);
    }
}

TEST(DecodeChar, ScannersReportATruncatedCharacterInsteadOfReadingOn) {
    using K = PreTokenizerKind;
    for (const K kind : {K::Gpt2, K::Gpt2SingleDigit, K::Cl100k, K::Cl100kSingleDigit, K::O200k,
                         K::LetterMark, K::LetterMarkSingleDigit}) {
        for (const std::string_view text : {"ab\xE4\xB8", " \xF0\x9F\x98", "'\xC3", "  \xE4",
                                            "x  \xE4", ".\xF0", "1\xC3"}) {
            const ExactBuffer buffer(text);
            PreTokenIter iter = make_pre_token_iter(kind, buffer.view());
            std::string_view piece;
            EXPECT_THROW(
                {
                    while (next_piece(iter, piece)) {
                    }
                },
                InternalFault)
                << static_cast<int>(kind) << " " << text;
        }
    }
}

TEST(PieceIterator, NoIteratorForTheWholeTextKind) {
    EXPECT_THROW(make_pre_token_iter(PreTokenizerKind::None, "x"), InternalFault);
}

}  // namespace
}  // namespace vorix
