/*
 * Checks the unicode library's category, punctuation, numeric, property and lowercase functions
 * against the Unicode Character Database files for every code point, and against a fixed set of
 * known values. read_fields splits each data line into trimmed fields and parse_range turns the
 * first field into an inclusive range, and the fixture-based tests build per-code-point
 * expectations from those rows. The UnicodeTables tests need no files. Each full scan stops after
 * 20 failing code points.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "unicode/unicode.h"

namespace vorix::unicode {
namespace {

// The index of a name is the number stored in the category vectors and later cast to
// GeneralCategory, so the tests rely on this order matching that enum's numbering; index 0, Cn, is
// what a code point absent from the file gets.
constexpr std::array<const char*, 30> kCategoryNames = {
    "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps",
    "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co"};

// VORIX_SHARED_DIR is supplied at build time; `version` names a subdirectory holding one release's
// files.
std::filesystem::path ucd_dir(const char* version) {
    return std::filesystem::path(VORIX_SHARED_DIR) / "data" / "ucd" / version;
}

// Strips spaces, tabs and carriage returns from both ends, so " Lu \r" becomes "Lu"; a line of
// only those characters becomes empty.
std::string trim(std::string s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The data lines of a UCD file, each split at ';' and trimmed.
std::vector<std::vector<std::string>> read_fields(const std::filesystem::path& path) {
    // EXPECT rather than ASSERT: a file that cannot be opened is recorded as a failure, and the
    // loop below then yields no rows.
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        // Drops everything from '#' on before trimming; with no '#', find gives npos and substr
        // keeps the whole line.
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (true) {
            const auto semi = line.find(';', start);
            // For the last field semi is npos, so `semi - start` wraps to a huge count and substr
            // takes the rest; "0041..005A ; Lu" gives {"0041..005A", "Lu"}.
            fields.push_back(trim(line.substr(start, semi - start)));
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

// Hex in both forms: "00AA" gives {0xAA, 0xAA} and "0041..005A" gives {0x41, 0x5A}; stoul throws
// on text that is not hex.
std::pair<char32_t, char32_t> parse_range(const std::string& text) {
    const auto dots = text.find("..");
    if (dots == std::string::npos) {
        const auto cp = static_cast<char32_t>(std::stoul(text, nullptr, 16));
        return {cp, cp};
    }
    return {static_cast<char32_t>(std::stoul(text.substr(0, dots), nullptr, 16)),
            static_cast<char32_t>(std::stoul(text.substr(dots + 2), nullptr, 16))};
}

std::vector<std::uint8_t> read_categories(const char* version) {
    // Indexed directly by code point, so it holds kMaxCodePoint + 1 entries.
    std::vector<std::uint8_t> cats(kMaxCodePoint + 1, 0);  // unlisted: Cn
    for (const auto& f : read_fields(ucd_dir(version) / "DerivedGeneralCategory.txt")) {
        std::uint8_t cat = 0;
        while (cat < kCategoryNames.size() && f.at(1) != kCategoryNames[cat]) ++cat;
        // An unknown category name is reported here rather than silently mapped.
        EXPECT_LT(cat, kCategoryNames.size()) << f.at(1);
        const auto [lo, hi] = parse_range(f.at(0));
        // Ranges are inclusive, so hi itself is assigned.
        for (char32_t cp = lo; cp <= hi; ++cp) cats[cp] = cat;
    }
    return cats;
}

class UnicodeDataFiles : public ::testing::Test {
protected:
    // Only these two files are probed; the other files the tests read are assumed to come with
    // them.
    void SetUp() override {
        if (!std::filesystem::exists(ucd_dir("17.0.0") / "Properties.txt") ||
            !std::filesystem::exists(ucd_dir("16.0.0") / "DerivedGeneralCategory.txt")) {
            GTEST_SKIP() << "Unicode data not found under " << VORIX_SHARED_DIR << "/data/ucd";
        }
    }
};

// Category and numeric expectations come from the newer data, punctuation from the older: a code
// point counts as punctuation when its older category name starts with 'P'.
TEST_F(UnicodeDataFiles, CategoriesAndPunctuationMatchEveryCodePoint) {
    const auto cats17 = read_categories("17.0.0");
    const auto cats16 = read_categories("16.0.0");
    int mismatches = 0;
    // Stops scanning after 20 failures so a wrong table does not flood the log.
    for (char32_t cp = 0; cp <= kMaxCodePoint && mismatches < 20; ++cp) {
        const auto want = static_cast<GeneralCategory>(cats17[cp]);
        const bool punct16 = kCategoryNames[cats16[cp]][0] == 'P';
        const auto c = cats17[cp];
        // Numeric means any of the three N categories, not just decimal digits.
        const bool numeric = kCategoryNames[c] == std::string("Nd") ||
                             kCategoryNames[c] == std::string("Nl") ||
                             kCategoryNames[c] == std::string("No");
        if (general_category(cp) != want || is_punctuation(cp) != punct16 ||
            is_numeric(cp) != numeric) {
            ++mismatches;
            ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(cp);
        }
    }
}

TEST_F(UnicodeDataFiles, PropertiesMatchEveryCodePoint) {
    std::unordered_map<std::string, std::vector<bool>> sets;
    for (const char* name : {"Alphabetic", "Lowercase", "Uppercase", "White_Space"}) {
        // Only these four properties are collected; rows for any other property are skipped at the
        // find below.
        sets[name].assign(kMaxCodePoint + 1, false);
    }
    for (const auto& f : read_fields(ucd_dir("17.0.0") / "Properties.txt")) {
        auto it = sets.find(f.at(1));
        if (it == sets.end()) continue;
        const auto [lo, hi] = parse_range(f.at(0));
        for (char32_t cp = lo; cp <= hi; ++cp) it->second[cp] = true;
    }
    int mismatches = 0;
    for (char32_t cp = 0; cp <= kMaxCodePoint && mismatches < 20; ++cp) {
        if (is_alphabetic(cp) != sets["Alphabetic"][cp] ||
            is_lowercase(cp) != sets["Lowercase"][cp] ||
            is_uppercase(cp) != sets["Uppercase"][cp] ||
            is_white_space(cp) != sets["White_Space"][cp] ||
            is_alphabetic_unmarked(cp) != (sets["Alphabetic"][cp] && !in_mark_table(cp))) {
            ++mismatches;
            ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(cp);
        }
    }
}

TEST_F(UnicodeDataFiles, LowercaseMatchesEveryCodePoint) {
    // An empty entry means the code point lowercases to itself.
    std::vector<std::vector<char32_t>> want(kMaxCodePoint + 1);
    for (const auto& f : read_fields(ucd_dir("17.0.0") / "SimpleLowercase.txt")) {
        want[std::stoul(f.at(0), nullptr, 16)] = {
            static_cast<char32_t>(std::stoul(f.at(1), nullptr, 16))};
    }
    for (const auto& f : read_fields(ucd_dir("17.0.0") / "SpecialLowercase.txt")) {
        // Rows with a non-empty condition field are skipped, so such code points keep their simple
        // mapping.
        if (f.size() > 2 && !f[2].empty()) continue;  // context-dependent
        std::vector<char32_t> mapping;
        std::size_t pos = 0;
        const std::string& m = f.at(1);
        // Parses space-separated hex; "0069 0307" gives {0x69, 0x307}, with `used` the characters
        // stoul consumed.
        while (pos < m.size()) {
            std::size_t used = 0;
            mapping.push_back(static_cast<char32_t>(std::stoul(m.substr(pos), &used, 16)));
            pos += used;
            while (pos < m.size() && m[pos] == ' ') ++pos;
        }
        // Read after the simple file, so a special mapping overrides the simple one.
        want[std::stoul(f.at(0), nullptr, 16)] = mapping;
    }
    int mismatches = 0;
    for (char32_t cp = 0; cp <= kMaxCodePoint && mismatches < 20; ++cp) {
        std::vector<char32_t> expected = want[cp].empty() ? std::vector<char32_t>{cp} : want[cp];
        char32_t out[3];
        // The output array holds three code points, the most a mapping is expected to produce.
        const int n = to_lowercase(cp, out);
        // The kLowerChanges bit must be set exactly when the mapping differs from the code point
        // itself.
        const bool changes = (properties(cp) & kLowerChanges) != 0;
        if (std::vector<char32_t>(out, out + n) != expected ||
            changes != (expected != std::vector<char32_t>{cp})) {
            ++mismatches;
            ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(cp);
        }
    }
}

// Known values that do not depend on reading the data files.
TEST(UnicodeTables, KnownCodePoints) {
    EXPECT_EQ(general_category(U'A'), GeneralCategory::Lu);
    EXPECT_EQ(general_category(0x0301), GeneralCategory::Mn);
    EXPECT_EQ(general_category(0x00A0), GeneralCategory::Zs);
    EXPECT_EQ(general_category(0x200B), GeneralCategory::Cf);
    EXPECT_EQ(general_category(0xFEFF), GeneralCategory::Cf);
    EXPECT_EQ(general_category(0x0085), GeneralCategory::Cc);
    EXPECT_EQ(general_category(0xE000), GeneralCategory::Co);
    EXPECT_EQ(general_category(0xD800), GeneralCategory::Cs);
    EXPECT_EQ(general_category(0x0378), GeneralCategory::Cn);
    // Both the last code point and one past the range report Cn rather than failing.
    EXPECT_EQ(general_category(0x10FFFF), GeneralCategory::Cn);
    EXPECT_EQ(general_category(0x110000), GeneralCategory::Cn);
    EXPECT_EQ(general_category(0x2028), GeneralCategory::Zl);

    EXPECT_TRUE(is_punctuation(U'!'));
    EXPECT_FALSE(is_punctuation(U'$'));
    EXPECT_FALSE(is_punctuation(U'+'));
    EXPECT_TRUE(is_punctuation(0x00BF));
    EXPECT_FALSE(is_punctuation(0x20AC));

    EXPECT_TRUE(is_alphabetic(0x00AA));
    EXPECT_TRUE(is_alphabetic(0x0903));
    EXPECT_TRUE(in_mark_table(0x0903));
    EXPECT_FALSE(is_alphabetic_unmarked(0x0903));
    EXPECT_TRUE(is_alphabetic_unmarked(0x0816));
    EXPECT_FALSE(in_mark_table(0x0816));
    EXPECT_TRUE(in_mark_table(0x1100));
    EXPECT_FALSE(is_alphabetic_unmarked(0x1100));
    EXPECT_TRUE(is_alphabetic_unmarked(0x2160));
    EXPECT_TRUE(is_numeric(0x2160));
    EXPECT_TRUE(is_numeric(0x00B2));
    EXPECT_TRUE(is_numeric(0x0663));
    EXPECT_FALSE(is_numeric(U'a'));
    EXPECT_FALSE(in_mark_table(U'a'));

    EXPECT_TRUE(is_lowercase(0x00AA));
    EXPECT_TRUE(is_lowercase(0x02B0));
    EXPECT_TRUE(is_lowercase(0x0345));
    EXPECT_TRUE(is_uppercase(0x2160));
    EXPECT_TRUE(is_uppercase(0x24B6));
    EXPECT_FALSE(is_uppercase(0x01C5));
    EXPECT_FALSE(is_lowercase(0x01C5));

    // Each of these must be white space; the two checks after the loop are code points that must
    // not be.
    for (char32_t cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
                        0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
        EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<std::uint32_t>(cp);
    }
    EXPECT_FALSE(is_white_space(0x200B));
    EXPECT_FALSE(is_white_space(0x1C));
}

TEST(UnicodeTables, LowercaseMapping) {
    struct Case {
        char32_t cp;
        std::vector<char32_t> lower;
    };
    // Covers single, multi-code-point, unchanged and out-of-range inputs; the last maps to itself.
    const Case cases[] = {
        {U'A', {U'a'}},       {U'z', {U'z'}},          {U'0', {U'0'}},
        {0x00C7, {0x00E7}},   {0x0130, {0x69, 0x307}}, {0x03A3, {0x03C3}},  // no final sigma
        {0x00DF, {0x00DF}},   {0x2160, {0x2170}},      {0x24B6, {0x24D0}},
        {0x10400, {0x10428}}, {0x01C5, {0x01C6}},      {0x1E9E, {0x00DF}},
        {0x0110000, {0x0110000}},
    };
    for (const Case& c : cases) {
        char32_t out[3];
        const int n = to_lowercase(c.cp, out);
        EXPECT_EQ(std::vector<char32_t>(out, out + n), c.lower)
            << std::hex << static_cast<std::uint32_t>(c.cp);
    }
}

}  // namespace
}  // namespace vorix::unicode
