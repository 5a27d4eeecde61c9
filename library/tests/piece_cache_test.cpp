/*
 * Tests encode_cached, which takes an owner address, an encoder serial and a piece, and either
 * reuses ids it kept or calls the given encode function and may keep its result. The first test
 * shows that two encoders with the same tokens and opposite merges, and a copy at another address,
 * each get their own ids. The second uses a stub encoder that counts its calls, so a count of 1
 * over two encodes of one piece means the second was answered from what was kept.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/piece_cache.h"
#include "fixtures.h"

namespace vorix {
namespace {

using testing::entries_of;
using testing::id_of;
using testing::merges_of;

std::vector<TokenId> run(const SimpleEncoder& enc, std::string_view piece) {
    std::vector<TokenId> out;
    encode_simple_into(enc, piece, out);
    return out;
}

TEST(PieceCache, EncodersOnOneThreadKeepTheirOwnIds) {
    // Same bytes, opposite merges: "aba" is (ab, a) for one and (a, ba) for the other.
    const std::vector<std::string> tokens = {"a", "b", "ab", "ba"};
    const SimpleEncoder left =
        simple_encoder_from_json(entries_of(tokens), merges_of(tokens, {{"a", "b"}}), 256).first;
    const SimpleEncoder right =
        simple_encoder_from_json(entries_of(tokens), merges_of(tokens, {{"b", "a"}}), 256).first;
    // Distinct nonzero serials are what keep the two encoders' kept results apart; the last case
    // of the next test shows serial 0 is never kept.
    ASSERT_NE(left.serial, 0u);
    ASSERT_NE(left.serial, right.serial);
    const std::vector<TokenId> l = {id_of(tokens, "ab"), id_of(tokens, "a")};
    const std::vector<TokenId> r = {id_of(tokens, "a"), id_of(tokens, "ba")};
    // Several rounds over the same bytes: if entries were shared, a later round would hand one
    // encoder the other's ids.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(run(left, "aba"), l);
        EXPECT_EQ(run(right, "aba"), r);
    }
    // A copy at another address has entries of its own.
    const SimpleEncoder copy = left;
    EXPECT_EQ(run(copy, "aba"), l);
}

TEST(PieceCache, WhatIsKeptAndWhatIsNot) {
    int calls = 0;
    auto encode = [&](std::string_view piece, std::vector<TokenId>& out) {
        ++calls;
        for (char c : piece) out.push_back(static_cast<unsigned char>(c));
    };
    // Only the address of owner is passed, as part of what identifies an entry.
    const int owner = 0;
    const std::uint32_t serial = next_encoder_serial();
    struct Case {
        std::string piece;
        std::uint32_t serial;
        int calls;  // of two encodes
    } cases[] = {
        {"xyz", serial, 1},                                // kept
        {std::string(kCachedPieceBytes, 'q'), serial, 2},  // too many ids for a slot
        {"0123456789a", serial, 1},                        // 11 ids fit
        {std::string(kCachedPieceBytes + 1, 'w'), serial, 2},
        {"xyz", 0, 2},  // serial 0: never kept
    };
    for (const Case& c : cases) {
        calls = 0;
        for (int i = 0; i < 2; ++i) {
            // Each out starts with 7, so the test also checks that ids are appended after existing
            // contents and that 7 survives a cached answer.
            std::vector<TokenId> out = {7};
            encode_cached(&owner, c.serial, c.piece, out, encode);
            ASSERT_EQ(out.size(), c.piece.size() + 1) << c.piece;
            EXPECT_EQ(out[0], 7u);
            for (std::size_t k = 0; k < c.piece.size(); ++k)
                EXPECT_EQ(out[k + 1], static_cast<unsigned char>(c.piece[k]));
        }
        // 1 means the second encode came from the cache; 2 means both ran the stub.
        EXPECT_EQ(calls, c.calls) << c.piece;
    }
}

}  // namespace
}  // namespace vorix
