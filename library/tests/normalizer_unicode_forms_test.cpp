#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include "normalizer/unicode_forms.h"
#include "common/utf8.h"

namespace vorix {
namespace {

const UnicodeForm kForms[] = {UnicodeForm::Nfc, UnicodeForm::Nfd, UnicodeForm::Nfkc,
                              UnicodeForm::Nfkd};

// The library's own answer, for comparison.
std::string library_form(UnicodeForm form, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = nullptr;
    switch (form) {
        case UnicodeForm::Nfc:
            n = icu::Normalizer2::getNFCInstance(status);
            break;
        case UnicodeForm::Nfd:
            n = icu::Normalizer2::getNFDInstance(status);
            break;
        case UnicodeForm::Nfkc:
            n = icu::Normalizer2::getNFKCInstance(status);
            break;
        case UnicodeForm::Nfkd:
            n = icu::Normalizer2::getNFKDInstance(status);
            break;
    }
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    n->normalizeUTF8(0, text, sink, nullptr, status);
    EXPECT_TRUE(U_SUCCESS(status));
    return out;
}

// Random texts with long runs of combining marks of mixed classes: marks that compose with the
// letters before them, marks of equal class (their order must survive), characters that
// decompose into several marks (U+0344, U+0F73), compatibility characters and Hangul.
std::string random_marked_text(std::mt19937& rng, std::size_t chars) {
    static const std::vector<char32_t> starters = {U'a', U'e', U'o', 0x00E9, 0x1100, 0xAC00,
                                                   0xFB01, 0x2460, U' ', 0x0F40, 0x3042};
    static const std::vector<char32_t> marks = {0x0301, 0x0300, 0x0316, 0x0323, 0x0308, 0x0344,
                                                0x0327, 0x0345, 0x05B0, 0x0F72, 0x0F73, 0x0F71,
                                                0x302A, 0x1161, 0x11A8, 0x3099, 0x0334};
    std::string out;
    std::uniform_int_distribution<int> pick(0, 99);
    for (std::size_t i = 0; i < chars; ++i) {
        const bool mark = pick(rng) < 90;
        const auto& pool = mark ? marks : starters;
        append_utf8(out, pool[static_cast<std::size_t>(pick(rng)) % pool.size()]);
    }
    return out;
}

TEST(NormalizerUnicodeForms, LongMarkRunsMatchTheLibrary) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; ++round) {
        const std::string text = random_marked_text(rng, 50 + static_cast<std::size_t>(round) * 20);
        for (UnicodeForm form : kForms) {
            const NormalizedText out = normalize_unicode(form, text);
            EXPECT_EQ(out.view(), library_form(form, text))
                << "form " << static_cast<int>(form) << " round " << round;
        }
    }
}

TEST(NormalizerUnicodeForms, AlreadyNormalizedLongRunIsBorrowed) {
    std::string text = "a";
    for (int i = 0; i < 200; ++i) text += "\xCC\x96";  // U+0316, class 220
    for (int i = 0; i < 200; ++i) text += "\xCC\x81";  // U+0301, class 230
    const NormalizedText out = normalize_unicode(UnicodeForm::Nfd, text);
    EXPECT_FALSE(out.is_owned);
    EXPECT_EQ(out.view(), text);
}

// Alternating marks: quadratic when reordered by insertion. The result is the marks sorted by
// class, the equal ones in their order; the composed forms then join 'a' and the first U+0301.
TEST(NormalizerUnicodeForms, LargeAlternatingMarkRun) {
    constexpr int kPairs = 60000;
    std::string text = "a";
    std::string marks;
    for (int i = 0; i < kPairs; ++i) text += "\xCC\x81\xCC\x96";
    for (int i = 0; i < kPairs; ++i) marks += "\xCC\x96";
    for (int i = 1; i < kPairs; ++i) marks += "\xCC\x81";
    const std::string decomposed = "a" + marks.substr(0, 2 * kPairs) + "\xCC\x81" +
                                   marks.substr(2 * kPairs);
    const std::string composed = "\xC3\xA1" + marks;
    EXPECT_TRUE(normalize_unicode(UnicodeForm::Nfd, text).view() == decomposed);
    EXPECT_TRUE(normalize_unicode(UnicodeForm::Nfkd, text).view() == decomposed);
    EXPECT_TRUE(normalize_unicode(UnicodeForm::Nfc, text).view() == composed);
    EXPECT_TRUE(normalize_unicode(UnicodeForm::Nfkc, text).view() == composed);
}

TEST(NormalizerUnicodeForms, PiecesGiveTheSameResult) {
    std::mt19937 rng(777);
    for (int round = 0; round < 20; ++round) {
        std::string text;
        for (int i = 0; i < 30; ++i) {
            text += random_marked_text(rng, 5);
            text += "Stra\xC3\x9F" "e \xEF\xAC\x81 \xE1\x84\x80\xE1\x85\xA1 x";
        }
        for (UnicodeForm form : kForms) {
            const NormalizedText whole = normalize_unicode(form, text);
            const NormalizedText pieces = normalize_unicode_in_pieces(form, text, 64);
            EXPECT_EQ(pieces.view(), whole.view()) << static_cast<int>(form);
            EXPECT_EQ(whole.view(), library_form(form, text)) << static_cast<int>(form);
        }
    }
}

TEST(NormalizerUnicodeForms, AsciiAndNormalizedTextsAreBorrowed) {
    const std::string ascii = "plain text, 123";
    const std::string nfc = "caf\xC3\xA9 \xE4\xB8\xAD";
    for (UnicodeForm form : kForms) EXPECT_FALSE(normalize_unicode(form, ascii).is_owned);
    EXPECT_FALSE(normalize_unicode(UnicodeForm::Nfc, nfc).is_owned);
    EXPECT_FALSE(normalize_unicode(UnicodeForm::Nfkc, nfc).is_owned);
    EXPECT_TRUE(normalize_unicode(UnicodeForm::Nfd, nfc).is_owned);
}

TEST(NormalizerUnicodeForms, TruncatedLastCharacterIsNotReadPast) {
    // Not valid UTF-8, but nothing beyond the view may be read: the view ends inside U+00E9.
    const std::string buffer = "ab\xC3\xA9";
    const std::string_view cut(buffer.data(), 3);
    for (UnicodeForm form : kForms) {
        const NormalizedText out = normalize_unicode(form, cut);
        EXPECT_LE(out.view().size(), 4u);
    }
}

// Texts made only of characters the quick-check table passes are returned as they are; the
// library must agree that they are in the form. Every such character of the plane is tried,
// each beside its neighbours, so a wrong bit anywhere shows up as a difference.
TEST(NormalizerUnicodeForms, QuickCheckedTextsAreNormalized) {
    for (const UnicodeForm form : kForms) {
        std::string text;
        int passed = 0;
        for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            std::string one;
            append_utf8(one, cp);
            const NormalizedText got = normalize_unicode(form, one);
            if (got.view() != library_form(form, one)) {
                ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(cp);
            }
            if (got.view() == one && library_form(form, one) == one) {
                text += one;
                ++passed;
            }
        }
        EXPECT_GT(passed, 30000);
        EXPECT_EQ(normalize_unicode(form, text).view(), library_form(form, text));
    }
    // Characters that change, or that join the one before them, leave the quick road.
    const std::pair<UnicodeForm, std::string> changed[] = {
        {UnicodeForm::Nfd, "caf\xC3\xA9"},               // é decomposes
        {UnicodeForm::Nfc, "cafe\xCC\x81"},              // e + U+0301 composes
        {UnicodeForm::Nfc, "\xE1\x84\x80\xE1\x85\xA1"},  // Hangul L + V
        {UnicodeForm::Nfkc, "\xEF\xAC\x81"},             // ﬁ
    };
    for (const auto& [form, text] : changed) {
        EXPECT_EQ(normalize_unicode(form, text).view(), library_form(form, text)) << text;
        EXPECT_NE(normalize_unicode(form, text).view(), text) << text;
    }
}

}  // namespace
}  // namespace vorix
