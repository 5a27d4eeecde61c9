#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/run_table.h"

namespace vorix {
namespace {

// A stand-in encoder that spells out what it was given: the byte, then the length.
RunTable spelling_table() {
    return build_run_table([](std::string_view piece, std::vector<TokenId>& out) {
        out.push_back(static_cast<unsigned char>(piece[0]));
        out.push_back(static_cast<TokenId>(piece.size()));
    });
}

TEST(RunTable, AnswersRunsOfItsBytesAndNothingElse) {
    const RunTable table = spelling_table();
    std::string mixed(40, ' ');
    mixed[39] = 'x';
    std::string middle(23, '\t');
    middle[9] = ' ';
    struct Case {
        std::string piece;
        std::vector<TokenId> ids;  // empty: not answered
    } cases[] = {
        {std::string(17, ' '), {' ', 17}},
        {std::string(64, '\t'), {'\t', 64}},
        {std::string(33, '\n'), {'\n', 33}},
        {std::string(16, ' '), {}},   // the word map's length
        {std::string(65, ' '), {}},   // longer than the table
        {std::string(20, '\r'), {}},  // a byte the table does not hold
        {mixed, {}},
        {middle, {}},
    };
    for (const Case& c : cases) {
        std::vector<TokenId> out = {7};
        const bool answered = run_table_lookup(table, c.piece, out);
        EXPECT_EQ(answered, !c.ids.empty()) << c.piece.size();
        std::vector<TokenId> expected = {7};
        expected.insert(expected.end(), c.ids.begin(), c.ids.end());
        EXPECT_EQ(out, expected) << c.piece.size();
    }
    std::vector<TokenId> out;
    EXPECT_FALSE(run_table_lookup(RunTable{}, std::string(20, ' '), out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vorix
