/*
 * Converts merge_data between bytes and the in-memory tables. The split table is stored as u32
 * pairs, 8 bytes a token, and merges as u32 triples, 12 bytes a merge. Each reader refuses a size
 * that is not a multiple of its record size and otherwise decodes every record, with no check on
 * the ids. Each writer emits records back to back, and write_merge_data first flattens a MergeMap
 * into rank order.
 */
#include "binary_format/merge_data.h"

#include <algorithm>

#include "binary_format/byte_io.h"

namespace vorix {

std::expected<SplitTable, BinaryFormatError> read_split_data(
    std::span<const std::uint8_t> bytes) {
    // For example, 20 bytes is refused, while 16 bytes gives two entries.
    if (bytes.size() % 8 != 0) return std::unexpected(invalid_data(kSplitDataNotAligned));
    // Sized up front from the byte count, then filled in place.
    SplitTable table(bytes.size() / 8);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i].left = load_u32(bytes.data() + 8 * i);
        table[i].right = load_u32(bytes.data() + 8 * i + 4);
    }
    return table;
}

std::vector<std::uint8_t> write_split_data(const SplitTable& split_table) {
    std::vector<std::uint8_t> out;
    out.reserve(8 * split_table.size());
    ByteWriter w{out};
    for (const SplitPair& s : split_table) {
        w.u32(s.left);
        w.u32(s.right);
    }
    return out;
}

std::expected<std::vector<MergeRecord>, BinaryFormatError> read_merge_data(
    std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 12 != 0) return std::unexpected(invalid_data(kMergeDataNotAligned));
    std::vector<MergeRecord> merges(bytes.size() / 12);
    for (std::size_t i = 0; i < merges.size(); ++i) {
        const std::uint8_t* p = bytes.data() + 12 * i;
        // Field order on disk is left, right, then merged.
        merges[i] = MergeRecord{load_u32(p), load_u32(p + 4), load_u32(p + 8)};
    }
    return merges;
}

std::vector<std::uint8_t> write_merge_data(const MergeMap& merge_map) {
    struct Ranked {
        std::uint32_t rank;
        MergeRecord record;
    };
    std::vector<Ranked> entries;
    entries.reserve(merge_map.size());
    // Each key holds left in its high 32 bits and right in its low 32. For example, key
    // 0x0000000500000007 gives left 5 and right 7.
    for (const MergeSlot& slot : merge_map) {
        entries.push_back({slot.second.rank,
                           MergeRecord{static_cast<TokenId>(slot.first >> 32),
                                       static_cast<TokenId>(slot.first & 0xFFFFFFFFu),
                                       slot.second.merged}});
    }
    // Ranks are distinct in a map built by either constructor; the pair key breaks any tie so
    // that two saves give the same bytes whatever the map's order.
    std::sort(entries.begin(), entries.end(), [](const Ranked& a, const Ranked& b) {
        // Ascending rank. Only the order reaches the file, not the rank values, so the reader's
        // position becomes the rank.
        if (a.rank != b.rank) return a.rank < b.rank;
        return pair_key(a.record.left, a.record.right) < pair_key(b.record.left, b.record.right);
    });
    std::vector<std::uint8_t> out;
    // Exactly 12 bytes per entry, so there is no reallocation while writing.
    out.reserve(12 * entries.size());
    ByteWriter w{out};
    for (const Ranked& e : entries) {
        w.u32(e.record.left);
        w.u32(e.record.right);
        w.u32(e.record.merged);
    }
    return out;
}

}  // namespace vorix
