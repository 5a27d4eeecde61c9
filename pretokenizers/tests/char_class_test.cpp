#include <gtest/gtest.h>

#include "util/char_class.h"

namespace vorix {
namespace {

struct ClassCase {
    char32_t cp;
    bool letter, numeric, whitespace, mark;
};

// The boundaries of the classes that the scanners rely on.
TEST(CharClass, Boundaries) {
    const ClassCase cases[] = {
        {U'a', true, false, false, false},      {U'Z', true, false, false, false},
        {U'5', false, true, false, false},      {U'\t', false, false, true, false},
        {U'\n', false, false, true, false},     {U'\r', false, false, true, false},
        {U' ', false, false, true, false},      {0x0B, false, false, false, false},
        {0x0C, false, false, false, false},     {0x1100, false, false, false, true},
        {0x0903, false, false, false, true},    {0x0816, true, false, false, false},
        {0x2160, true, true, false, false},     {0x00AA, true, false, false, false},
        {0x00B2, false, true, false, false},    {0x0085, false, false, true, false},
        {0x00A0, false, false, true, false},    {0x200B, false, false, false, false},
        {0x3000, false, false, true, false},    {0x0301, false, false, false, true},
        {0x0345, false, false, false, true},    {0x4E2D, true, false, false, false},
        {0x0663, false, true, false, false},    {0xE0100, false, false, false, true},
        {0x10FFFF, false, false, false, false},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "U+" << static_cast<std::uint32_t>(c.cp));
        EXPECT_EQ(is_letter(c.cp), c.letter);
        EXPECT_EQ(is_numeric(c.cp), c.numeric);
        EXPECT_EQ(is_whitespace(c.cp), c.whitespace);
        EXPECT_EQ(is_mark(c.cp), c.mark);
        EXPECT_EQ(is_other(c.cp), !c.letter && !c.numeric && !c.whitespace);
    }
}

TEST(CharClass, NonAsciiWhitespaceIsTheNineteenWhiteSpaceCodePoints) {
    int count = 0;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) count += is_whitespace(cp) ? 1 : 0;
    EXPECT_EQ(count, 19);
}

TEST(CharClass, PunctuationAndCjk) {
    EXPECT_TRUE(is_punctuation(U'!'));
    EXPECT_TRUE(is_punctuation(U'~'));
    EXPECT_FALSE(is_punctuation(U'0'));
    EXPECT_FALSE(is_punctuation(U' '));
    EXPECT_TRUE(is_punctuation(0x00BF));   // inverted question mark, Po
    EXPECT_FALSE(is_punctuation(0x20AC));  // euro sign, Sc
    EXPECT_TRUE(is_cjk(0x4E00));
    EXPECT_TRUE(is_cjk(0x9FFF));
    EXPECT_FALSE(is_cjk(0xA000));
    EXPECT_TRUE(is_cjk(0x2A700));
    EXPECT_FALSE(is_cjk(0x2CEB0));
    EXPECT_FALSE(is_cjk(0x33FF));
}

}  // namespace
}  // namespace vorix
