#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "daac/daac.h"
#include "fixtures.h"
#include "tokenizer/added_tokens.h"
#include "tokenizer/tokenizer.h"

namespace vorix {
namespace {

using Ids = std::vector<TokenId>;

// Byte tokens 0-255 and no merges: ordinary text encodes as its bytes.
Tokenizer with_added(const std::vector<AddedToken>& added) {
    Tokenizer t = testing::simple_tokenizer(testing::byte_level_tokens({}), {});
    build_added_tokens_matcher(t, added);
    return t;
}

Ids bytes_of(const std::string& s) { return Ids(s.begin(), s.end()); }

Ids join(std::initializer_list<Ids> parts) {
    Ids out;
    for (const Ids& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(AddedTokens, SplitsTheRawTextAtLeftmostLongestMatches) {
    Tokenizer t = with_added({{10000, "ab"}, {10001, "abc"}, {10002, "bc"}, {10003, "<e>"}});
    struct Case {
        std::string text;
        Ids ids;
    };
    const Case cases[] = {
        {"abc", {10001}},                                              // the text is a token
        {"xabcy", join({bytes_of("x"), {10001}, bytes_of("y")})},     // longest
        {"abab", {10000, 10000}},                                      // side by side
        {"<e><e>", {10003, 10003}},
        {"AB ab", join({bytes_of("AB "), {10000}})},                   // case matters
        {"a<e", bytes_of("a<e")},                                      // no match
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_with_added_tokens(t, c.text), c.ids) << c.text;
}

TEST(AddedTokens, EarlierStartWins) {
    Tokenizer t = with_added({{10000, "ab"}, {10002, "bc"}});
    EXPECT_EQ(encode_with_added_tokens(t, "abc"), join({{10000}, bytes_of("c")}));
}

TEST(AddedTokens, LaterEntryWithTheSameContentWins) {
    Tokenizer t = with_added({{5, "<x>"}, {9, "<x>"}});
    EXPECT_EQ(encode_with_added_tokens(t, "<x>"), Ids{9});
}

TEST(AddedTokens, EmptyListKeepsTheMatcherAndEmptyContentsAreSkipped) {
    Tokenizer t = with_added({{7, "<x>"}});
    build_added_tokens_matcher(t, {});
    EXPECT_EQ(encode_with_added_tokens(t, "<x>"), Ids{7});
    build_added_tokens_matcher(t, {{8, ""}, {9, "<y>"}});  // replaces the matcher
    EXPECT_EQ(encode_with_added_tokens(t, "<x><y>"), join({bytes_of("<x>"), {9}}));

    Tokenizer none = with_added({});
    EXPECT_FALSE(none.added_tokens_matcher.has_value());
    EXPECT_EQ(encode_with_added_tokens(none, "<x>"), bytes_of("<x>"));
}

// The split as one leftmost search after another over the whole text, the bytes between matches
// as their byte ids: what long texts, which skip to the bytes that can start a token, must give.
Ids reference_split(const Tokenizer& t, const std::string& text) {
    Ids out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto m = daac_find_leftmost(*t.added_tokens_matcher, text, pos);
        if (!m) break;
        out.insert(out.end(), text.begin() + pos, text.begin() + m->start);
        out.push_back(m->value);
        pos = m->end;
    }
    out.insert(out.end(), text.begin() + pos, text.end());
    return out;
}

TEST(AddedTokens, LongTextsSplitAsTheSearchFromEveryByte) {
    const std::vector<AddedToken> sets[] = {
        {{10000, "<e>"}, {10001, "<ef>"}, {10002, "<<x"}},                 // one first byte
        {{10000, "ab"}, {10001, "abc"}, {10002, "bc"}, {10003, "abcd"}},  // several, nested
    };
    std::mt19937 rng(7);
    for (const auto& set : sets) {
        Tokenizer t = with_added(set);
        for (int round = 0; round < 40; ++round) {
            std::string text(256 + rng() % 700, ' ');
            for (char& c : text) c = "abcdex<f> "[rng() % 10];
            ASSERT_EQ(encode_with_added_tokens(t, text), reference_split(t, text)) << text;
        }
    }
}

TEST(AddedTokens, EachStretchIsNormalizedOnItsOwn) {
    // A prefix-adding normalizer applies at the start of every stretch between added tokens.
    Tokenizer t = testing::simple_tokenizer(testing::byte_level_tokens({"\xE2\x96\x81" "a"}), {});
    t.normalizer_kind = NormalizerKind::MetaspacePrepend;
    build_added_tokens_matcher(t, {{900, "<s>"}});
    EXPECT_EQ(encode_with_added_tokens(t, "a<s>a"), (Ids{256, 900, 256}));
}

TEST(AddedTokens, CountAndEncodeUseTheSplit) {
    Tokenizer t = with_added({{10003, "<|endoftext|>"}});
    EXPECT_EQ(count_tokens(t, "hi<|endoftext|>"), 3u);
    EXPECT_EQ(encode(t, "hi<|endoftext|>", false).ids, (Ids{'h', 'i', 10003}));
    // The offsets road does not split at added tokens.
    EXPECT_EQ(encode_with_offsets(t, "<|endoftext|>", false).ids.size(), 13u);
}

}  // namespace
}  // namespace vorix
