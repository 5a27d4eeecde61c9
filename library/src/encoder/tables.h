#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/hash_map.h"
#include "common/token_id.h"
#include "encoder/merge_map.h"
#include "encoder/word_map.h"

namespace vorix {

// One vocabulary entry as a loader hands it in: entries come sorted by id with dense ids.
struct VocabEntry {
    TokenId id = 0;
    std::string bytes;
    float score = 0.0f;  // Unigram only
};

// A merge as it appears in the model's merge list: (left id, right id).
using MergePair = std::pair<TokenId, TokenId>;

// 256 ids, one per byte value; kNoToken where the vocabulary has no single-byte token.
using ByteTable = std::array<TokenId, 256>;


// Token bytes in id order: returned by the constructors, turned into the DecoderVocab.
using DecodeTable = std::vector<std::string>;

ByteTable empty_byte_table();

// All entries' bytes -> id; a later entry with equal bytes replaces the earlier.
BytesMap<TokenId> build_vocab_map(const std::vector<VocabEntry>& entries);

DecodeTable build_decode_table(const std::vector<VocabEntry>& entries);

// The lowest id of each single-byte token.
ByteTable build_byte_table(const std::vector<VocabEntry>& entries);

// Tokens of at most kWordMapMaxLen bytes; a later equal key replaces the earlier value.
WordMap build_word_map(const std::vector<VocabEntry>& entries);

}  // namespace vorix
