#pragma once

// merge_data of the three BPE encoder types: the backtracking encoder's split table (8 bytes a
// token), or the simple and SentencePiece-style encoders' merges as MergeRecords in rank order
// (12 bytes a merge).

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "binary_format/error.h"
#include "encoder/backtracking.h"
#include "encoder/merge_map.h"
#include "encoder/simple.h"

namespace vorix {

std::expected<SplitTable, BinaryFormatError> read_split_data(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> write_split_data(const SplitTable& split_table);

std::expected<std::vector<MergeRecord>, BinaryFormatError> read_merge_data(
    std::span<const std::uint8_t> bytes);
// Every entry of the map, sorted by rank: the file never shows the map's own order.
std::vector<std::uint8_t> write_merge_data(const MergeMap& merge_map);

}  // namespace vorix
