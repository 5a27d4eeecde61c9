/*
 * Checks the character classification the scanners rely on. The predicates are tested at chosen
 * boundary code points, then counted and tested over ranges. The packed class byte must agree with
 * the property bits it derives from, across the whole code space. class_at, which classifies
 * straight from UTF-8 bytes, must agree with decoding. The loops over all 0x110000 code points
 * count every failure but report only the first ten, so a wrong range does not flood the output.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"
#include "impls/runs.h"
#include "util/char_class.h"

namespace vorix {
namespace {

// Expected answers for one code point. is_other is checked as "none of letter, numeric or
// whitespace", so a mark can also be other.
struct ClassCase {
    char32_t cp;
    bool letter, numeric, whitespace, mark;
};

// The boundaries of the classes that the scanners rely on.
TEST(CharClass, Boundaries) {
    // U+2160 is both letter and numeric. Vertical tab and form feed are not whitespace, while
    // U+0085 and U+00A0 are. Zero width space is none of the four classes, and U+1100 and U+0903
    // count as marks.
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
        // The trace prints the code point in hex, so any failing expectation names the character.
        SCOPED_TRACE(::testing::Message() << std::hex << "U+" << static_cast<std::uint32_t>(c.cp));
        EXPECT_EQ(is_letter(c.cp), c.letter);
        EXPECT_EQ(is_numeric(c.cp), c.numeric);
        EXPECT_EQ(is_whitespace(c.cp), c.whitespace);
        EXPECT_EQ(is_mark(c.cp), c.mark);
        EXPECT_EQ(is_other(c.cp), !c.letter && !c.numeric && !c.whitespace);
    }
}

// The count starts at U+0080, so ASCII whitespace is not part of the 19.
TEST(CharClass, NonAsciiWhitespaceIsTheNineteenWhiteSpaceCodePoints) {
    int count = 0;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) count += is_whitespace(cp) ? 1 : 0;
    EXPECT_EQ(count, 19);
}

// These are spot checks. U+4E00 and U+9FFF are CJK but U+A000 and U+33FF are not. The
// supplementary checks stay CJK through U+2CEAF, including U+2B820 to U+2B91F, and stop at
// U+2CEB0.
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
    EXPECT_TRUE(is_cjk(0x2B820));  // BERT's own blocks; `tokenizers` leaves out up to U+2B91F
    EXPECT_TRUE(is_cjk(0x2B91F));
    EXPECT_TRUE(is_cjk(0x2CEAF));
    EXPECT_FALSE(is_cjk(0x2CEB0));
    EXPECT_FALSE(is_cjk(0x33FF));
}

// The class byte is the scanners' byte tests in ASCII and the property bits beyond, for every code
// point: the generated table below U+10000 and the derivation above it.
TEST(CharClass, ClassByteMatchesTheTests) {
    // In ASCII, the letter and word bits must both be set exactly for ASCII letters. The lowercase
    // and word-lower bits are set exactly for lowercase letters, word-upper only for uppercase,
    // and the mark bit never.
    for (char32_t cp = 0; cp < 0x80; ++cp) {
        const CharClass c = char_class(cp);
        SCOPED_TRACE(static_cast<std::uint32_t>(cp));
        EXPECT_EQ((c & kClassLetter) != 0, is_ascii_letter(cp));
        EXPECT_EQ((c & kClassWord) != 0, is_ascii_letter(cp));
        EXPECT_EQ((c & kClassNumeric) != 0, is_ascii_digit(cp));
        EXPECT_EQ((c & kClassWhitespace) != 0, is_ascii_whitespace(cp));
        EXPECT_EQ((c & kClassWordLower) != 0, is_ascii_lower(cp));
        EXPECT_EQ((c & kClassLowercase) != 0, is_ascii_lower(cp));
        EXPECT_EQ((c & kClassWordUpper) != 0, is_ascii_upper(cp));
        EXPECT_EQ(c & kClassMark, 0);
    }
    // Above ASCII, each class byte must equal class_from_properties of its property bits, and each
    // flag must match its bits predicate. kClassNotOther and kClassNotSymbol are inverted, so they
    // are clear when bits_other or bits_symbol holds. Word-lower is set for a mark, a lowercase
    // letter, or an alphabetic that is not uppercase. Word-upper is set for uppercase, or for an
    // alphabetic that is neither lowercase nor a mark. So an alphabetic with neither case bit sets
    // both word bits unless it is a mark.
    int wrong = 0;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        const std::uint16_t bits = char_bits(cp);
        const CharClass c = char_class(cp);
        const bool alpha = (bits & kAlphabeticBit) != 0, lower = (bits & kLowercaseBit) != 0,
                   upper = (bits & kUppercaseBit) != 0, mark = bits_mark(bits);
        const bool ok = c == class_from_properties(bits) &&
                        ((c & kClassLetter) != 0) == bits_letter(bits) &&
                        ((c & kClassNumeric) != 0) == bits_numeric(bits) &&
                        ((c & kClassWhitespace) != 0) == bits_whitespace(bits) &&
                        ((c & kClassMark) != 0) == mark &&
                        ((c & kClassWord) != 0) == bits_word_char(bits) &&
                        ((c & kClassNotOther) == 0) == bits_other(bits) &&
                        ((c & kClassNotSymbol) == 0) == bits_symbol(bits) &&
                        ((c & kClassWordLower) != 0) == (mark || lower || (alpha && !upper)) &&
                        ((c & kClassWordUpper) != 0) == (upper || (alpha && !lower && !mark)) &&
                        ((c & kClassLowercase) != 0) == lower;
        // Counting goes on past ten, but only the first ten failures are reported.
        if (!ok && ++wrong <= 10)
            ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(cp);
    }
    EXPECT_EQ(wrong, 0);
}

// class_at reads the class from the UTF-8 bytes without assembling the code point: it must agree
// with decoding for every scalar value, and take a sequence cut short by the end as U+FFFD.
TEST(CharClass, ClassAtAgreesWithDecoding) {
    int wrong = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates have no UTF-8 form, so they are skipped.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string text;
        append_utf8(text, cp);
        const std::uint32_t len = static_cast<std::uint32_t>(text.size());
        text += 'x';  // a following character must not change the answer
        const scan::ClassAt c = scan::class_at(text, 0);
        if ((c.len != len || c.cls != char_class(cp)) && ++wrong <= 10)
            ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(cp);
        // Every proper prefix that ends at the end of the view must be classed as U+FFFD, with len
        // equal to the cut. A caller then steps over exactly the bytes present: a three-byte
        // character cut after two bytes gives len 2.
        for (std::uint32_t cut = 1; cut < len; ++cut) {
            const scan::ClassAt t = scan::class_at(std::string_view(text).substr(0, cut), 0);
            if ((t.len != cut || t.cls != char_class(0xFFFD)) && ++wrong <= 10)
                ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(cp) << " cut "
                              << cut;
        }
    }
    EXPECT_EQ(wrong, 0);
    // U+FFFD has class byte zero, so a truncated sequence sets no bit; through the inverted bits
    // it counts as other and symbol.
    EXPECT_EQ(char_class(0xFFFD), 0);
}

}  // namespace
}  // namespace vorix
