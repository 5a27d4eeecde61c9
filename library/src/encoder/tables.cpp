/*
 * Builds the lookup tables that the encoder constructors derive from a vocabulary list: token
 * bytes in id order, bytes to id, one id per byte value, and short tokens to id. Each table is one
 * pass over the entries.
 */
#include "encoder/tables.h"

namespace vorix {

ByteTable empty_byte_table() {
    ByteTable table;
    table.fill(kNoToken);
    return table;
}

BytesMap<TokenId> build_vocab_map(const std::vector<VocabEntry>& entries) {
    BytesMap<TokenId> map;
    map.reserve(entries.size());
    for (const VocabEntry& e : entries) map.insert_or_assign(e.bytes, e.id);
    return map;
}

DecodeTable build_decode_table(const std::vector<VocabEntry>& entries) {
    DecodeTable table;
    table.reserve(entries.size());
    for (const VocabEntry& e : entries) table.push_back(e.bytes);
    return table;
}

ByteTable build_byte_table(const std::vector<VocabEntry>& entries) {
    ByteTable table = empty_byte_table();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& b = entries[i].bytes;
        if (b.size() != 1) continue;
        TokenId& slot = table[static_cast<unsigned char>(b[0])];
        // Only the first single-byte entry of a byte value fills its slot: if entries 5 and 9 are
        // both "a", the slot keeps 5. The position stands in for the id, as entries come dense and
        // sorted.
        if (slot == kNoToken) slot = static_cast<TokenId>(i);
    }
    return table;
}

WordMap build_word_map(const std::vector<VocabEntry>& entries) {
    WordMap map;
    std::size_t short_keys = 0;
    std::size_t long_keys = 0;
    // Counting short and long keys first lets reserve size both parts of the map before any
    // insert.
    for (const VocabEntry& e : entries) {
        if (e.bytes.size() <= WordMap::kShortMax) ++short_keys;
        else if (e.bytes.size() <= kWordMapMaxLen) ++long_keys;
    }
    map.reserve(short_keys, long_keys);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& b = entries[i].bytes;
        if (b.size() <= kWordMapMaxLen) map.insert_or_assign(b, static_cast<TokenId>(i));
    }
    return map;
}

}  // namespace vorix
