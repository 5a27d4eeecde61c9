#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "encoder/merge_cache.h"
#include "encoder/run_table.h"
#include "encoder/tables.h"

namespace vorix {

// Byte-level BPE that replays the merge list: the encoder for vocabularies whose merges are not
// in id order.
struct SimpleEncoder {
    MergeMap merge_map;
    WordMap word_map;
    ByteTable byte_table = empty_byte_table();
    std::uint64_t vocab_count = 0;
    std::uint64_t base_count = 256;
    MergeCache merge_cache;  // set up by the constructors; answers merge_map's lookups
    RunTable runs;  // built by the constructors from the fields above
    // Set by the constructors (next_encoder_serial): the encoder's entries in the per-thread
    // piece cache; 0 keeps it out of the cache.
    std::uint32_t serial = 0;
};

// A merge as the binary tokenizer file stores it; its position is its rank.
struct MergeRecord {
    TokenId left = 0;
    TokenId right = 0;
    TokenId merged = 0;
};

std::pair<SimpleEncoder, DecodeTable> simple_encoder_from_json(
    const std::vector<VocabEntry>& entries, const std::vector<MergePair>& merges,
    std::uint64_t base_count);

SimpleEncoder simple_encoder_from_tkz(const std::vector<MergeRecord>& merges,
                                      const ByteTable& byte_table, WordMap word_map,
                                      std::uint64_t vocab_count, std::uint64_t base_count);

// The merge map of a binary file's records: record k is the merge of rank k, and a later record
// of the same pair replaces an earlier one (records past 2^32 - 1 are not ranked and left out).
MergeMap merge_map_from_records(const std::vector<MergeRecord>& merges);

// As above, with the merge map already built from the records.
SimpleEncoder simple_encoder_from_tkz(MergeMap merge_map, const ByteTable& byte_table,
                                      WordMap word_map, std::uint64_t vocab_count,
                                      std::uint64_t base_count);

// Appends the ids of one piece to `out`. Bytes without a single-byte token are dropped.
void encode_simple_into(const SimpleEncoder& encoder, std::string_view piece,
                        std::vector<TokenId>& out);

}  // namespace vorix
