#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/utf8.h"

namespace vorix {
namespace {

TEST(DecodeUtf8, DecodesEachLength) {
    const std::string text = "a\u00e9\u4e2d\U0001F600";
    const struct {
        std::size_t pos;
        char32_t cp;
        std::uint32_t len;
    } cases[] = {{0, 'a', 1}, {1, 0xE9, 2}, {3, 0x4E2D, 3}, {6, 0x1F600, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8(text, c.pos).cp, c.cp) << c.pos;
        EXPECT_EQ(decode_utf8(text, c.pos).len, c.len) << c.pos;
    }
}

// A character cut off by the end of the text is U+FFFD over the bytes left, never read past (a
// heap copy of exactly those bytes lets the address sanitizer see a read beyond them).
TEST(DecodeUtf8, TruncatedCharacterAtTheEndIsReplacementOverWhatIsLeft) {
    for (const std::string_view cut : {"\xC3", "\xE4\xB8", "\xE4", "\xF0\x9F\x98", "\xF0"}) {
        const auto bytes = std::make_unique<char[]>(cut.size());
        std::memcpy(bytes.get(), cut.data(), cut.size());
        const DecodedChar d = decode_utf8({bytes.get(), cut.size()}, 0);
        EXPECT_EQ(d.cp, 0xFFFDu);
        EXPECT_EQ(d.len, cut.size());
    }
}

TEST(Utf8Validation, LossyReplacesEachMaximalInvalidSubpart) {
    EXPECT_TRUE(is_valid_utf8("a\u00e9\U0001F600"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
    EXPECT_EQ(utf8_lossy("a\xF0\x9F\x98" "b\xC0"), "a\uFFFD" "b\uFFFD");
}

}  // namespace
}  // namespace vorix
