#pragma once

// Pair key (left << 32 | right) -> (merged id, rank). The BPE merge loops look up every adjacent
// pair of every piece, most of them pairs that merge, so a slot holds key and value together: a
// found pair costs one multiply and, mostly, one cache line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/token_id.h"

namespace vorix {

struct MergeValue {
    TokenId merged = kNoToken;
    std::uint32_t rank = 0xFFFFFFFFu;
};

inline std::uint64_t pair_key(TokenId left, TokenId right) {
    return (static_cast<std::uint64_t>(left) << 32) | right;
}

struct MergeSlot {
    std::uint64_t first;  // the pair key
    MergeValue second;
};

// Open addressing with linear probing over a power-of-two table, seeded per map. The key with
// all bits set marks an empty slot; that key itself (a pair of two 0xFFFFFFFF ids, which only a
// damaged file could hold) is kept beside the table.
struct MergeMap {
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    struct const_iterator {
        const MergeSlot* slot = nullptr;
        const MergeSlot* stop = nullptr;  // the table's end
        const MergeSlot* extra = nullptr;  // the kept-aside slot, visited last

        const MergeSlot& operator*() const { return *slot; }
        const MergeSlot* operator->() const { return slot; }
        const_iterator& operator++() {
            if (slot == extra) {
                slot = nullptr;
                return *this;
            }
            ++slot;
            settle();
            return *this;
        }
        bool operator==(const const_iterator& o) const { return slot == o.slot; }
        // Past the empty slots; from the table's end on to the kept-aside slot, then the end.
        void settle() {
            while (slot != stop && slot->first == kEmpty) ++slot;
            if (slot == stop) slot = extra;
        }
    };
    using iterator = const_iterator;

    std::vector<MergeSlot> slots;
    // One bit per four slots' worth of hash values, set for the keys present: most pairs of a
    // text are in no merge, and their lookup then ends in this small array instead of a slot.
    std::vector<std::uint64_t> filter;
    std::size_t count = 0;  // in the table, the kept-aside slot not counted
    std::uint64_t seed = 0;
    unsigned shift = 64;  // 64 - log2(slots.size())
    std::optional<MergeSlot> all_ones;

    bool empty() const { return size() == 0; }
    std::size_t size() const { return count + (all_ones ? 1 : 0); }

    std::uint64_t hash(std::uint64_t key) const { return (key ^ seed) * 0x9E3779B97F4A7C15ull; }
    std::size_t index_of(std::uint64_t key) const {
        return static_cast<std::size_t>(hash(key) >> shift);
    }
    // The filter bit of `key`: two hash bits more than the slot index.
    std::size_t filter_bit(std::uint64_t key) const {
        return static_cast<std::size_t>(hash(key) >> (shift - 2));
    }

    // The slot holding `key`, or null.
    const MergeSlot* find_slot(std::uint64_t key) const {
        if (key == kEmpty) [[unlikely]]
            return all_ones ? &*all_ones : nullptr;
        if (count == 0) return nullptr;
        const std::uint64_t h = hash(key);
        const std::size_t bit = static_cast<std::size_t>(h >> (shift - 2));
        if (((filter[bit >> 6] >> (bit & 63)) & 1) == 0) return nullptr;
        const std::size_t mask = slots.size() - 1;
        const MergeSlot* table = slots.data();
        for (std::size_t i = static_cast<std::size_t>(h >> shift);; i = (i + 1) & mask) {
            const std::uint64_t k = table[i].first;
            if (k == key) return &table[i];
            if (k == kEmpty) return nullptr;
        }
    }

    // Starts fetching the filter word that a lookup of `key` reads first.
    void prefetch(std::uint64_t key) const {
        if (count != 0) __builtin_prefetch(filter.data() + (filter_bit(key) >> 6));
    }

    const_iterator end() const { return {nullptr, nullptr, nullptr}; }
    const_iterator begin() const {
        const MergeSlot* table = slots.data();
        const_iterator it{table, table + slots.size(), all_ones ? &*all_ones : nullptr};
        it.settle();
        return it;
    }
    const_iterator find(std::uint64_t key) const {
        const MergeSlot* slot = find_slot(key);
        if (slot == nullptr) return end();
        return {slot, slots.data() + slots.size(), all_ones ? &*all_ones : nullptr};
    }
    bool contains(std::uint64_t key) const { return find_slot(key) != nullptr; }
    // The value of `key`, which must be present (std::out_of_range otherwise).
    const MergeValue& at(std::uint64_t key) const;

    // Enters `key` unless present; true when entered.
    bool try_emplace(std::uint64_t key, MergeValue value);
    // Enters or replaces `key`.
    void insert_or_assign(std::uint64_t key, MergeValue value);
    void reserve(std::size_t n);
    void clear();
};

}  // namespace vorix
