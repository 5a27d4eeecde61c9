/*
 * Builds the lookup index that encoders use from a DecoderVocab alone. It records each token's
 * length, a whole-token map of tokens up to a length limit, and every single-byte token per byte
 * value. Where one byte has several single-byte tokens, resolve_byte_tokens and derived_byte_table
 * make the same choice by sharing resolve_choices: prefer a merge participant, then an id outside
 * the densest single-byte block. take_stored_byte_table instead installs a table read from a file.
 * Every change to byte_table is mirrored in the one-byte keys of word_map.
 */
#include "binary_format/vocab_index.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace vorix {

namespace {

void put(PiecesMap& map, std::string_view key, TokenId id) {
    // insert_or_assign makes a later id with the same bytes replace an earlier one.
    map.insert_or_assign(std::string(key), id);
}

// The word map's entries are gathered and entered at once (word_map_insert_all).
void reserve_for(WordMap& map, const DecoderVocab& vocab) {
    const std::size_t n = vocab_size(vocab);
    const std::uint32_t* offsets = vocab.token_offsets.data();
    std::size_t short_keys = 0, long_keys = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The offsets were checked as non-decreasing when read, so the difference is the token's
        // length.
        const std::uint32_t len = offsets[i + 1] - offsets[i];
        if (len <= WordMap::kShortMax) ++short_keys;
        else if (len <= kWordMapMaxLen) ++long_keys;
    }
    map.reserve(short_keys, long_keys);
}
void reserve_for(PiecesMap& map, const DecoderVocab& vocab, std::size_t max_len) {
    const std::size_t n = vocab_size(vocab);
    const std::uint32_t* offsets = vocab.token_offsets.data();
    std::size_t short_tokens = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (offsets[i + 1] - offsets[i] <= max_len) ++short_tokens;
    map.reserve(short_tokens);
}

template <class Map>
VocabIndex<Map> build_index(const DecoderVocab& vocab, std::size_t max_len) {
    VocabIndex<Map> index;
    const std::size_t n = vocab_size(vocab);
    // Only one of the two reserve_for overloads is compiled for each Map.
    if constexpr (std::is_same_v<Map, WordMap>) reserve_for(index.word_map, vocab);
    else reserve_for(index.word_map, vocab, max_len);
    std::vector<WordMapSlot> entries;
    index.token_lengths.resize(n);
    const auto enter = [&](std::string_view token, TokenId id) {
        if constexpr (std::is_same_v<Map, WordMap>)
            entries.push_back(
                WordMapSlot{word_key(token), static_cast<std::uint32_t>(token.size()), id});
        else
            put(index.word_map, token, id);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const auto id = static_cast<TokenId>(i);
        const std::string_view token = token_view(vocab, id);
        index.token_lengths[i] = static_cast<std::uint32_t>(token.size());
        // A single-byte token goes into the candidates for every id, but into the map only for the
        // first id of that byte, found while byte_table still holds kNoToken.
        if (token.size() == 1) {
            const auto b = static_cast<unsigned char>(token[0]);
            index.byte_candidates[b].push_back(id);
            index.single_byte_ids.push_back(id);
            if (index.byte_table[b] == kNoToken) {
                index.byte_table[b] = id;
                enter(token, id);
            }
        } else if (token.size() <= max_len) {
            enter(token, id);
        }
    }
    // The word map receives all gathered entries in one call after the scan.
    if constexpr (std::is_same_v<Map, WordMap>) word_map_insert_all(index.word_map, entries);
    return index;
}

// The ids of the densest run of single-byte tokens: the start (among all but the last 200
// positions) whose next 300 ids hold the most single-byte tokens, at least 200 of them. Needs
// 256 single-byte tokens or more. Returns [first, limit) of ids, or an empty range.
std::pair<TokenId, TokenId> dense_block(const std::vector<TokenId>& ids) {
    const std::size_t n = ids.size();
    if (n < 256) return {0, 0};
    std::size_t best_k = 0;
    std::size_t best_start = n;
    std::size_t end = 0;  // first position whose id is at or beyond ids[j] + 300
    // Only starts with at least 200 ids after them are tried. Because ids ascend and the limit
    // never falls, `end` only moves forward across the whole loop.
    for (std::size_t j = 0; j + 200 < n; ++j) {
        const std::uint64_t limit = std::uint64_t{ids[j]} + 300;
        end = std::max(end, j);
        while (end < n && ids[end] < limit) ++end;
        const std::size_t k = end - j;
        // The strict > keeps the earliest start among equal counts. Example: ids 0 to 255 give k =
        // 256 at j = 0 and less at every later j, so the result is [0, 300).
        if (k >= 200 && k > best_k) {
            best_k = k;
            best_start = j;
        }
    }
    if (best_start == n) return {0, 0};
    const std::uint64_t limit = std::uint64_t{ids[best_start]} + 300;
    // The limit is capped at kNoToken so that it fits a TokenId.
    return {ids[best_start], static_cast<TokenId>(std::min<std::uint64_t>(limit, kNoToken))};
}

}  // namespace

VocabIndex<WordMap> build_vocab_index(const DecoderVocab& vocab) {
    return build_index<WordMap>(vocab, kWordMapMaxLen);
}

VocabIndex<PiecesMap> build_pieces_index(const DecoderVocab& vocab, bool every_length) {
    // every_length lifts the length limit, so tokens of any length enter the pieces map.
    return build_index<PiecesMap>(vocab, every_length ? SIZE_MAX : kWordMapMaxLen);
}

namespace {

bool any_shared_byte(const std::array<std::vector<TokenId>, 256>& candidates) {
    return std::any_of(candidates.begin(), candidates.end(),
                       [](const auto& c) { return c.size() >= 2; });
}

// The resolution over the single-byte tokens (ascending ids, with each byte's candidates) and the
// ids that take part in a merge; `table` holds the smallest candidate of each byte on entry.
void resolve_choices(ByteTable& table, const std::array<std::vector<TokenId>, 256>& candidates,
                     const std::vector<TokenId>& single_byte_ids,
                     const std::vector<bool>& participates) {
    const std::pair<TokenId, TokenId> dense = dense_block(single_byte_ids);
    const auto in_dense = [&](TokenId id) { return id >= dense.first && id < dense.second; };
    for (std::size_t b = 0; b < 256; ++b) {
        // A byte with one candidate or none keeps what the table already holds.
        if (candidates[b].size() < 2) continue;
        TokenId choice = candidates[b].front();
        for (const TokenId f : candidates[b]) {
            // Once the choice takes part in a merge it is never replaced. Example: candidates 100,
            // which lies in the dense block, and 1000, with neither merged: 1000 replaces 100
            // because it lies outside the block.
            if (!participates[choice] && (participates[f] || (in_dense(choice) && !in_dense(f))))
                choice = f;
        }
        table[b] = choice;
    }
}

}  // namespace

void resolve_byte_tokens(VocabIndex<PiecesMap>& index, std::span<const MergeRecord> merges,
                         std::uint64_t vocab_size) {
    // With no shared byte every choice is already the only candidate, so the merge scan is
    // skipped.
    if (!any_shared_byte(index.byte_candidates)) return;
    std::vector<bool> participates(vocab_size, false);
    for (const MergeRecord& m : merges) {
        // Merge ids at or beyond vocab_size are ignored rather than indexed.
        if (m.left < vocab_size) participates[m.left] = true;
        if (m.right < vocab_size) participates[m.right] = true;
    }
    ByteTable resolved = index.byte_table;
    resolve_choices(resolved, index.byte_candidates, index.single_byte_ids, participates);
    for (std::size_t b = 0; b < 256; ++b) {
        // Only bytes whose token changed have their one-byte key rewritten in word_map.
        if (resolved[b] == index.byte_table[b]) continue;
        index.byte_table[b] = resolved[b];
        index.word_map.insert_or_assign(std::string(1, static_cast<char>(b)), resolved[b]);
    }
}

ByteTable derived_byte_table(const DecoderVocab& vocab, const MergeMap& merges) {
    const std::size_t n = vocab_size(vocab);
    ByteTable table = empty_byte_table();
    std::array<std::vector<TokenId>, 256> candidates;
    std::vector<TokenId> single_byte_ids;
    const std::uint32_t* offsets = vocab.token_offsets.data();
    for (std::size_t i = 0; i < n; ++i) {
        // This repeats build_index's single-byte scan without building a map: the first id per
        // byte, then all candidates in ascending order.
        if (offsets[i + 1] - offsets[i] != 1) continue;
        const auto id = static_cast<TokenId>(i);
        const auto b = static_cast<unsigned char>(vocab.token_bytes[offsets[i]]);
        if (table[b] == kNoToken) table[b] = id;
        candidates[b].push_back(id);
        single_byte_ids.push_back(id);
    }
    if (!any_shared_byte(candidates)) return table;
    std::vector<bool> participates(n, false);
    for (const MergeSlot& m : merges) {
        // Each merge key packs the left id in the high 32 bits and the right id in the low 32
        // bits.
        const std::uint64_t left = m.first >> 32, right = m.first & 0xFFFFFFFFu;
        if (left < n) participates[left] = true;
        if (right < n) participates[right] = true;
    }
    resolve_choices(table, candidates, single_byte_ids, participates);
    return table;
}

bool take_stored_byte_table(VocabIndex<PiecesMap>& index, const ByteTable& table,
                            const DecoderVocab& vocab) {
    const std::size_t n = vocab_size(vocab);
    // Every entry is validated before anything is written, which is what leaves the index
    // unchanged on false.
    for (std::size_t b = 0; b < 256; ++b) {
        const TokenId id = table[b];
        if (id == kNoToken) continue;
        if (id >= n) return false;
        const std::string_view token = token_view(vocab, id);
        if (token.size() != 1 || static_cast<unsigned char>(token[0]) != b) return false;
    }
    for (std::size_t b = 0; b < 256; ++b) {
        if (table[b] == index.byte_table[b]) continue;
        const std::string key(1, static_cast<char>(b));
        // A byte with no stored token loses its one-byte key, so word_map matches the table.
        if (table[b] == kNoToken) index.word_map.erase(key);
        else index.word_map.insert_or_assign(key, table[b]);
    }
    index.byte_table = table;
    return true;
}

}  // namespace vorix
