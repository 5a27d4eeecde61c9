/*
 * Tests WordMap, a map from byte keys of at most 16 bytes to TokenId. It is checked for exact
 * lookup, for replacement when a key is inserted again, for growth, for equality by content, for
 * bulk insertion through word_map_insert_all, and for refusing longer keys. Most tests share
 * kKeys, a table of keys that differ only in length, in trailing zero bytes or in their middle
 * bytes, so that any key mixed up with another shows up as a miss or a wrong id.
 */
#include "encoder/word_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/internal_fault.h"

namespace vorix {
namespace {

using namespace std::string_literals;

// Keys that differ only in length, in trailing zero bytes or in the bytes that the packed form
// takes twice (the middle of 1-3, 4-7 and 9-16 byte keys).
const std::string kKeys[] = {
    ""s,          "\0"s,         "\0\0"s,        "a"s,          "a\0"s,         "ab"s,
    "aba"s,       "abc"s,        "abcd"s,        "abcd\0"s,     "abcde"s,       "abcdefg"s,
    "abcdefgh"s,  "abcdefgh\0"s, "abcdefghi"s,   "abcdefghij"s, "abcdefghijklmno"s,
    "abcdefghijklmnop"s,         "\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\xf5\xf4\xf3\xf2"s,
    "\xd0\x9f\xd1\x80\xd0\xb8"s, "\xe4\xba\xba\xe4\xba\xba"s,
};

// A fresh map is empty, and find on it returns end().
TEST(WordMap, FindsEveryKeyAndNothingElse) {
    WordMap map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find("a"), map.end());
    TokenId id = 0;
    for (const std::string& k : kKeys) map.insert_or_assign(k, id++);
    // All 21 keys in kKeys are distinct, so none replaces another and the size is the full count.
    EXPECT_EQ(map.size(), std::size(kKeys));
    id = 0;
    for (const std::string& k : kKeys) {
        auto it = map.find(k);
        ASSERT_NE(it, map.end()) << k.size();
        EXPECT_EQ(it->second, id++);
        EXPECT_EQ(it->first, k);
    }
    // Each miss is one step away from a key: "abd" from "abc", "\0\0\0" adds a zero byte to
    // "\0\0", and "abcdefghijklmnoq" changes only the last of 16 bytes.
    for (const std::string& miss : {"b"s, "abd"s, "\0\0\0"s, "abcdefghijklmnoq"s, "aa"s})
        EXPECT_FALSE(map.contains(miss)) << miss;
    // Longer than any key: never found, even when its first 16 bytes are a key.
    EXPECT_FALSE(map.contains("abcdefghijklmnopq"));
}

TEST(WordMap, LaterInsertReplacesAndIterationSeesEachKeyOnce) {
    WordMap map;
    for (int round = 0; round < 2; ++round) {
        // Round 0 gives ids 0 to 20 and round 1 gives ids 100 to 120, so the two rounds never
        // share an id.
        TokenId id = round * 100;
        for (const std::string& k : kKeys) map.insert_or_assign(k, id++);
    }
    std::map<std::string, TokenId> seen;
    // emplace returns false for a key already seen, so a key that iteration yields twice fails
    // here.
    for (const auto& [key, id] : map) EXPECT_TRUE(seen.emplace(std::string(key), id).second);
    ASSERT_EQ(seen.size(), std::size(kKeys));
    TokenId id = 100;
    for (const std::string& k : kKeys) EXPECT_EQ(seen.at(k), id++);
}

TEST(WordMap, GrowsAndComparesByContent) {
    WordMap a, b;
    // The keys are 5000 distinct decimal strings, from "0" up to 4999 * 7919 = 39586081, which is
    // enough to make the map grow. Map b takes them in the opposite order.
    for (int i = 0; i < 5000; ++i) a.insert_or_assign(std::to_string(i * 7919), i);
    for (int i = 4999; i >= 0; --i) b.insert_or_assign(std::to_string(i * 7919), i);
    EXPECT_EQ(a.size(), 5000u);
    EXPECT_TRUE(a == b);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(a.find(std::to_string(i * 7919))->second, TokenId(i));
    // "0" is the key for i = 0, which holds id 0; giving it id 1 must make the maps unequal.
    b.insert_or_assign("0", 1);
    EXPECT_FALSE(a == b);
}

// Entered at once, into an empty map and into one that already holds keys: as one by one.
TEST(WordMap, InsertAllAgreesWithInsertingInOrder) {
    std::vector<std::string> keys(std::begin(kKeys), std::end(kKeys));
    // Every third number gets 8 extra bytes, and the longest of these keys is still within 16
    // bytes: 2997 * 7919 = 23733243 has 8 digits, plus 8 gives 16.
    for (int i = 0; i < 3000; ++i) keys.push_back(std::to_string(i * 7919) + (i % 3 ? "" : "xxxxxxxx"));
    for (const bool prefilled : {false, true}) {
        WordMap one, all;
        if (prefilled) {
            // The prefilled ids 9000 + id sit on keys at a stride of 7, and round 0 below
            // overwrites all of them.
            for (TokenId id = 0; id < 40; ++id) {
                one.insert_or_assign(keys[id * 7], 9000 + id);
                all.insert_or_assign(keys[id * 7], 9000 + id);
            }
        }
        std::vector<WordMapSlot> entries;
        // Round 1 steps by 2, so even-indexed keys end with 10000 + i and odd ones keep i. The
        // entries list holds those duplicates in order.
        for (int round = 0; round < 2; ++round)  // every key twice: the later id stays
            for (std::size_t i = 0; i < keys.size(); i += 1 + round) {
                const auto id = static_cast<TokenId>(round * 10000 + i);
                one.insert_or_assign(keys[i], id);
                entries.push_back(
                    WordMapSlot{word_key(keys[i]), static_cast<std::uint32_t>(keys[i].size()), id});
            }
        word_map_insert_all(all, entries);
        EXPECT_EQ(all.size(), one.size());
        EXPECT_TRUE(all == one) << prefilled;
        for (const std::string& k : keys) ASSERT_EQ(all.find(k)->second, one.find(k)->second);
    }
}

TEST(WordMap, RefusesLongKeys) {
    WordMap map;
    // 17 bytes is one more than the longest key the map accepts.
    EXPECT_THROW(map.insert_or_assign(std::string(17, 'x'), 1), InternalFault);
}

}  // namespace
}  // namespace vorix
