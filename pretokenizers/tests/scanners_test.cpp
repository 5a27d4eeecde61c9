// The pieces of each scanner kind on small texts, as tables of (text, pieces).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pieces.h"

namespace vorix {
namespace {

using testing::pieces_of;
using Pieces = std::vector<std::string>;
using K = PreTokenizerKind;

// One expected split: the scanner kind, the input, and the pieces in order.
struct Case {
    K kind;
    std::string text;
    Pieces pieces;
};

// gtest finds PrintTo by argument-dependent lookup and uses it to name a parameter in failure
// output. The kind prints as its number.
void PrintTo(const Case& c, std::ostream* os) {
    *os << "kind " << static_cast<int>(c.kind) << " text \"" << c.text << "\"";
}

// Each INSTANTIATE_TEST_SUITE_P below feeds this fixture one table, so every row runs as a test of
// its own.
class ScannerTable : public ::testing::TestWithParam<Case> {};

// pieces_of runs the iterator to its end, so a row also fails if extra pieces follow the expected
// ones.
TEST_P(ScannerTable, Pieces) {
    const Case& c = GetParam();
    EXPECT_EQ(pieces_of(c.kind, c.text), c.pieces);
}

// Gpt2 and Gpt2SingleDigit.
const Case kGpt2[] = {
    {K::Gpt2, "Hello world", {"Hello", " world"}},
    {K::Gpt2SingleDigit, "Hello world", {"Hello", " world"}},
    {K::Gpt2, "I'm here  ok 12345 x", {"I", "'m", " here", " ", " ok", " 12345", " x"}},
    {K::Gpt2SingleDigit,
     "I'm here  ok 12345 x",
     {"I", "'m", " here", " ", " ok", " ", "1", "2", "3", "4", "5", " x"}},
    {K::Gpt2, "a  5", {"a", " ", " 5"}},
    {K::Gpt2SingleDigit, "a  5", {"a", "  ", "5"}},
    {K::Gpt2, "A-1 2.5%", {"A", "-", "1", " 2", ".", "5", "%"}},
    {K::Gpt2, "rock'n'roll", {"rock", "'n", "'roll"}},
    {K::Gpt2, "it's", {"it", "'s"}},
    {K::Gpt2, "'llama", {"'ll", "ama"}},
    {K::Gpt2, "'sa", {"'sa"}},
    {K::Gpt2, "'LLa", {"'LLa"}},
    {K::Gpt2, "x.y", {"x", ".", "y"}},
    {K::Gpt2, "(x)", {"(", "x", ")"}},
    {K::Gpt2, "...", {"..."}},
    {K::Gpt2, "x  \n y", {"x", "  \n", " y"}},
    {K::Gpt2, "abc   ", {"abc", "   "}},
    {K::Gpt2, " ", {" "}},
    {K::Gpt2, "\t", {"\t"}},
    {K::Gpt2, "'", {"'"}},
    {K::Gpt2, "7", {"7"}},
    {K::Gpt2SingleDigit, "7", {"7"}},
    {K::Gpt2, "\n\n5", {"\n", "\n", "5"}},
    {K::Gpt2SingleDigit, "\n\n5", {"\n\n", "5"}},
    {K::Gpt2, " 's", {" '", "s"}},
    {K::Gpt2, "'s\u00e9", {"'s", "\u00e9"}},
    {K::Gpt2, "'S\u00e9", {"'S\u00e9"}},
    {K::Gpt2, "a\u0301b", {"a", "\u0301b"}},
    {K::Gpt2, "\u20aca", {"\u20aca"}},
    {K::Gpt2, ".a", {".", "a"}},
    {K::Gpt2, "\u06635", {"\u06635"}},
    {K::Gpt2SingleDigit, "\u06635", {"\u0663", "5"}},
    {K::Gpt2, "5\u0663", {"5", "\u0663"}},
    {K::Gpt2, " \u0663", {" ", "\u0663"}},
    {K::Gpt2, "a\vb", {"a", "\v", "b"}},
    {K::Gpt2, "a\fb", {"a", "\f", "b"}},
    {K::Gpt2, "'\u00e9t\u00e9", {"'\u00e9t\u00e9"}},
    {K::Gpt2, "\u2160x", {"\u2160x"}},
    {K::Gpt2, "\u1100a", {"\u1100a"}},
    {K::Gpt2, "x\u00a0\u00a0y", {"x", "\u00a0", "\u00a0", "y"}},
};
// In the Gpt2 rows, a digit run stays whole after its space, as in " 12345". The SingleDigit kind
// makes each digit a piece and keeps spaces off it, so "a  5" gives "  " and "5" instead of " "
// and " 5". Vertical tab, form feed and each no-break space are pieces of their own. A combining
// mark starts a piece with the letter after it, and U+0663 joins a following 5 only in the plain
// kind.
INSTANTIATE_TEST_SUITE_P(Gpt2, ScannerTable, ::testing::ValuesIn(kGpt2));

// Cl100k and Cl100kSingleDigit.
const Case kCl100k[] = {
    {K::Cl100k, "Hello world", {"Hello", " world"}},
    {K::Cl100kSingleDigit, "Hello world", {"Hello", " world"}},
    {K::Cl100k,
     "I'm here  ok 12345 x",
     {"I", "'m", " here", " ", " ok", " ", "123", "45", " x"}},
    {K::Cl100kSingleDigit,
     "I'm here  ok 12345 x",
     {"I", "'m", " here", " ", " ok", " ", "1", "2", "3", "4", "5", " x"}},
    {K::Cl100k, "x.y", {"x", ".y"}},
    {K::Cl100k, "(x)", {"(x", ")"}},
    {K::Cl100k, "!!!x", {"!!!", "x"}},
    {K::Cl100k, "x1.2", {"x", "1", ".", "2"}},
    {K::Cl100k, "don't stop", {"don", "'t", " stop"}},
    {K::Cl100k, "IT'S", {"IT", "'S"}},
    {K::Cl100k, "'sa", {"'sa"}},
    {K::Cl100k, "'LLa", {"'LL", "a"}},
    {K::Cl100k, "hi!!\n\nyo", {"hi", "!!\n\n", "yo"}},
    {K::Cl100k, "x\n\n  y", {"x", "\n\n", " ", " y"}},
    {K::Cl100k, "a \n\n b", {"a", " \n\n", " b"}},
    {K::Cl100k, "\n  \n", {"\n", "  \n"}},
    {K::Cl100k, "a.\r\n", {"a", ".\r\n"}},
    {K::Cl100k, " ", {" "}},
    {K::Cl100k, "'", {"'"}},
    {K::Cl100k, "5", {"5"}},
    {K::Cl100k, "x  ", {"x", "  "}},
    {K::Cl100k, " 5", {" ", "5"}},
    {K::Cl100k, "  5", {" ", " ", "5"}},
    {K::Cl100k, "\r\n\r\n x", {"\r\n\r\n", " x"}},
    {K::Cl100k, "\u20ac\n\nx", {"\u20ac", "\n\n", "x"}},
    {K::Cl100k, ".\n\nx", {".\n\n", "x"}},
    {K::Cl100k, "\u00b21234", {"\u00b212", "34"}},
    {K::Cl100kSingleDigit, "\u00b21234", {"\u00b2", "1", "2", "3", "4"}},
    {K::Cl100k, "1\u0663", {"1", "\u0663"}},
    {K::Cl100k, "\u0663\u0663", {"\u0663", "\u0663"}},
    {K::Cl100k, "'S\u00e9", {"'S", "\u00e9"}},
    {K::Cl100k, "\vx", {"\vx"}},
    {K::Cl100k, "\u00a0x", {"\u00a0", "x"}},
    {K::Cl100k, "\u20ac\u20acx", {"\u20ac\u20ac", "x"}},
    {K::Cl100k, "\u20acx", {"\u20acx"}},
    {K::Cl100k, "\u20ac\u20ac\n", {"\u20ac\u20ac\n"}},
};
// The Cl100k rows group digits in threes with no leading space, so "  5" gives " ", " " and "5";
// U+00B2 counts toward the first three in its row. One non-letter joins the word after it, as in
// ".y" and "(x". Punctuation runs take the newlines that follow them, as in "!!" with two
// newlines. Contractions split in either case. A vertical tab joins the following word, while a
// no-break space stays apart.
INSTANTIATE_TEST_SUITE_P(Cl100k, ScannerTable, ::testing::ValuesIn(kCl100k));

// The O200k rows split on case. A lowercase letter followed by a capital ends a piece, as in
// "HelloWorld", "helloWORLD" and "eBook". Capitals followed by lowercase stay one piece, as in
// "HELLOworld" and "XMLParser". A contraction stays on its word, as in "it's" and " I'LL", unless
// letters follow it, as in "it" then "'sx". Digits go in threes, and punctuation runs keep the
// slashes and newlines after them.
const Case kO200k[] = {
    {K::O200k, "HelloWorld can't I'LL", {"Hello", "World", " can't", " I'LL"}},
    {K::O200k, "HELLOworld helloWORLD", {"HELLOworld", " hello", "WORLD"}},
    {K::O200k, "it's it'sx 'tis", {"it's", " it", "'sx", " '", "tis"}},
    {K::O200k, "Je l'\u00e9cole", {"Je", " l", "'\u00e9cole"}},
    {K::O200k, "L'AMOUR", {"L", "'AMOUR"}},
    {K::O200k, "1234567", {"123", "456", "7"}},
    {K::O200k, "x1.2", {"x", "1", ".", "2"}},
    {K::O200k, "\u0663123", {"\u066312", "3"}},
    {K::O200k, "..//\n\nx", {"..//\n\n", "x"}},
    {K::O200k, "..\n/x", {"..\n/", "x"}},
    {K::O200k, "a//\nb", {"a", "//\n", "b"}},
    {K::O200k, "a/b", {"a", "/b"}},
    {K::O200k, "(x)", {"(x", ")"}},
    {K::O200k, "!!!x", {"!!!", "x"}},
    {K::O200k, "x  y", {"x", " ", " y"}},
    {K::O200k, "  1", {" ", " ", "1"}},
    {K::O200k, "\n \n", {"\n", " \n"}},
    {K::O200k, "\r\n\r\n x", {"\r\n\r\n", " x"}},
    {K::O200k, "\u00ab\u00c9cole\u00bb", {"\u00ab", "\u00c9cole", "\u00bb"}},
    {K::O200k, ".\u00c9cole", {".\u00c9cole"}},
    {K::O200k, "'\u00e9A", {"'\u00e9A"}},
    {K::O200k, ".\u00e9A", {".\u00e9", "A"}},
    {K::O200k, "\u20ac\n\nx", {"\u20ac", "\n\n", "x"}},
    {K::O200k, ".\n\nx", {".\n\n", "x"}},
    {K::O200k, "eBook", {"e", "Book"}},
    {K::O200k, "\u00e9\u0301A", {"\u00e9\u0301", "A"}},
    {K::O200k, "XMLParser", {"XMLParser"}},
    {K::O200k, "\u4e2d\u6587abc", {"\u4e2d\u6587abc"}},
    {K::O200k, "\u4e2dABC", {"\u4e2dABC"}},
    {K::O200k, "\u00e9\u4e2dA", {"\u00e9\u4e2d", "A"}},
    {K::O200k, "\u0301A", {"\u0301A"}},
    {K::O200k, " \u0301A", {" \u0301", "A"}},
    {K::O200k, "\u00a0x", {"\u00a0", "x"}},
    {K::O200k, "'ll\u00e9", {"'ll\u00e9"}},
    {K::O200k, "'s", {"'s"}},
    {K::O200k, "it'sx", {"it", "'sx"}},
    {K::O200k, "it's\u00e9", {"it's", "\u00e9"}},
    {K::O200k, " ", {" "}},
    {K::O200k, "'", {"'"}},
    {K::O200k, "5", {"5"}},
    {K::O200k, "\u20ac", {"\u20ac"}},
    {K::O200k, "x  ", {"x", "  "}},
    {K::O200k, " 5", {" ", "5"}},
    {K::O200k, "x ", {"x", " "}},
    {K::O200k, "a'l", {"a", "'l"}},
    {K::O200k, "''s", {"''", "s"}},
    {K::O200k, "'\u0301", {"'", "\u0301"}},
    {K::O200k, "\u1100a", {"\u1100a"}},
    {K::O200k, "a\u1100", {"a\u1100"}},
    {K::O200k, "\u0663\u0663", {"\u0663", "\u0663"}},
    {K::O200k, "\u2160x", {"\u2160x"}},
    {K::O200k, "\u00aaB", {"\u00aa", "B"}},
};
// After a lowercase letter, a mark, an ideograph or U+00AA keeps the piece lowercase, so the piece
// ends before a following capital A or B. A mark or ideograph at the start of a piece takes the
// capitals after it instead.
INSTANTIATE_TEST_SUITE_P(O200k, ScannerTable, ::testing::ValuesIn(kO200k));

// LetterMark and LetterMarkSingleDigit.
const Case kLetterMark[] = {
    {K::LetterMark, "Hello world", {"Hello", " world"}},
    {K::LetterMark, "HelloWorld eBook", {"HelloWorld", " eBook"}},
    {K::LetterMark, "can't stop", {"can", "'t", " stop"}},
    {K::LetterMark, "L'AMOUR", {"L", "'AMOUR"}},
    {K::LetterMark, "Je l'\u00e9cole", {"Je", " l", "'\u00e9cole"}},
    {K::LetterMark, "12345", {"123", "45"}},
    {K::LetterMarkSingleDigit, "12345", {"1", "2", "3", "4", "5"}},
    {K::LetterMark, "x  1", {"x", "  ", "1"}},
    {K::LetterMarkSingleDigit, "x  1", {"x", " ", " ", "1"}},
    {K::LetterMark, "x  \u4e2d", {"x", "  ", "\u4e2d"}},
    {K::LetterMarkSingleDigit, "x  \u4e2d", {"x", " ", " \u4e2d"}},
    {K::LetterMark, "x  \u9fa6", {"x", " ", " \u9fa6"}},
    {K::LetterMarkSingleDigit, "x  \u9fa6", {"x", " ", " \u9fa6"}},
    {K::LetterMark, "x  y", {"x", " ", " y"}},
    {K::LetterMarkSingleDigit, "x  y", {"x", " ", " y"}},
    {K::LetterMark, "  \u0663", {" ", " ", "\u0663"}},
    {K::LetterMarkSingleDigit, "  \u0663", {" ", " ", "\u0663"}},
    {K::LetterMark, "..//\n\nx", {"..//\n\n", "x"}},
    {K::LetterMark, "..\n/x", {"..\n", "/x"}},
    {K::LetterMark, "\u00ab\nx", {"\u00ab", "\n", "x"}},
    {K::LetterMark, "\u00ab\u00c9cole\u00bb", {"\u00ab\u00c9cole", "\u00bb"}},
    {K::LetterMark, "(x)", {"(x", ")"}},
    {K::LetterMark, "!!!x", {"!!!", "x"}},
    {K::LetterMark, "x1.2", {"x", "1", ".", "2"}},
    {K::LetterMark, "\n \n", {"\n", " \n"}},
    {K::LetterMark, "x \t\u3000y", {"x", " \t", "\u3000", "y"}},
    {K::LetterMark, "a\u0301b", {"a\u0301b"}},
    {K::LetterMark, "\u1100a", {"\u1100a"}},
    {K::LetterMark, ".a\u00e9", {".a\u00e9"}},
    {K::LetterMark, ".\u00e9a", {".\u00e9a"}},
    {K::LetterMark, "I'M", {"I", "'M"}},
    {K::LetterMark, "'llx", {"'ll", "x"}},
    {K::LetterMark, "'sx", {"'sx"}},
    {K::LetterMark, "'s\u00e9", {"'s", "\u00e9"}},
    {K::LetterMark, " ", {" "}},
    {K::LetterMark, "'", {"'"}},
    {K::LetterMark, "5", {"5"}},
    {K::LetterMark, "\u20ac", {"\u20ac"}},
    {K::LetterMark, "x   ", {"x", "   "}},
    {K::LetterMark, " 5", {" ", "5"}},
    {K::LetterMarkSingleDigit, " 5", {" ", "5"}},
    {K::LetterMark, "  \u3040", {"  ", "\u3040"}},
    {K::LetterMarkSingleDigit, "  \u3040", {" ", " \u3040"}},
    {K::LetterMark, "  \u3100", {" ", " \u3100"}},
    {K::LetterMark, "'\u0301", {"'\u0301"}},
    {K::LetterMark, " 's", {" '", "s"}},
    {K::LetterMark, "''s", {"''", "s"}},
    {K::LetterMark, "\u00a0x", {"\u00a0", "x"}},
    {K::LetterMark, "\u06631234", {"\u066312", "34"}},
    {K::LetterMarkSingleDigit, "\u06631", {"\u0663", "1"}},
    {K::LetterMark, "\u0663\u0663", {"\u0663", "\u0663"}},
    {K::LetterMark, " \n5", {" \n", "5"}},
};
// Unlike O200k, LetterMark does not split on case, as "HelloWorld eBook" shows, and "..\n/x" ends
// its punctuation piece at the newline. Before spaces, U+4E2D and U+3040 take no leading space,
// while U+9FA6 and U+3100 take one. The SingleDigit rows give U+4E2D and U+3040 one as well. Runs
// of spaces before a digit also split differently between the two kinds.
INSTANTIATE_TEST_SUITE_P(LetterMark, ScannerTable, ::testing::ValuesIn(kLetterMark));

// What every scanner kind shares: the empty text and the iterator's end.
TEST(PieceIterator, EmptyTextAndExhaustedIteratorGiveNothing) {
    // For every scanner kind, an empty text yields nothing even on a second call. Reassigning iter
    // with "ab" starts over and yields exactly one piece, after which the iterator stays at its
    // end.
    for (const K kind : {K::Gpt2, K::Gpt2SingleDigit, K::Cl100k, K::Cl100kSingleDigit, K::O200k,
                         K::LetterMark, K::LetterMarkSingleDigit}) {
        PreTokenIter iter = make_pre_token_iter(kind, "");
        std::string_view piece;
        EXPECT_FALSE(next_piece(iter, piece));
        EXPECT_FALSE(next_piece(iter, piece));
        iter = make_pre_token_iter(kind, "ab");
        EXPECT_TRUE(next_piece(iter, piece));
        EXPECT_FALSE(next_piece(iter, piece));
        EXPECT_FALSE(next_piece(iter, piece));
    }
}

// In each of the four base kinds, a space before a vertical tab joins it in one piece, and two
// form feeds make one piece.
TEST(PieceIterator, VerticalTabAndFormFeedAreNeverWhitespace) {
    for (const K kind : {K::Gpt2, K::Cl100k, K::O200k, K::LetterMark}) {
        EXPECT_EQ(pieces_of(kind, "a \v"), (Pieces{"a", " \v"})) << static_cast<int>(kind);
        EXPECT_EQ(pieces_of(kind, "\f\f"), (Pieces{"\f\f"})) << static_cast<int>(kind);
    }
}

// Family codes 0 to 8 map, in order, to the kinds in expected, with 0 giving None.
TEST(PieceIterator, FamilyCodesGiveKinds) {
    const K expected[] = {K::None,          K::Gpt2,       K::Cl100k,
                          K::O200k,         K::Bert,       K::Cl100kSingleDigit,
                          K::LetterMark,    K::Gpt2SingleDigit, K::LetterMarkSingleDigit};
    for (std::uint32_t family = 0; family < 9; ++family)
        EXPECT_EQ(pre_tokenizer_kind_from_family(family), expected[family]);
}

}  // namespace
}  // namespace vorix
