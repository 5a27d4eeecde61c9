/*
 * An open-addressing hash table from 64-bit pair keys to merge values: linear probing over a
 * power-of-two slot array, plus a bit filter set for each placed key. insert_or_assign grows the
 * table before placing, so place always meets an empty slot. The key equal to kEmpty, which marks
 * free slots, is kept apart in all_ones.
 */
#include "encoder/merge_map.h"

#include <stdexcept>

#include "common/map_seed.h"

namespace vorix {

namespace {

MergeSlot* place(MergeMap& map, std::uint64_t key, MergeValue value) {
    const std::size_t mask = map.slots.size() - 1;
    std::size_t i = map.index_of(key);
    while (map.slots[i].first != MergeMap::kEmpty) i = (i + 1) & mask;
    map.slots[i] = MergeSlot{key, value};
    const std::size_t bit = map.filter_bit(key);
    map.filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    return &map.slots[i];
}

// Slots for `n` keys at a load of at most 3/4: a power of two.
std::size_t capacity_for(std::size_t n) {
    // Example: n = 6 needs 3 * cap >= 28, so 8 grows to 16; n = 5 needs 24 and keeps 8.
    std::size_t cap = 8;
    while (cap * 3 < n * 4 + 4) cap *= 2;
    return cap;
}

void rehash(MergeMap& map, std::size_t capacity) {
    std::vector<MergeSlot> old = std::move(map.slots);
    map.slots.assign(capacity, MergeSlot{MergeMap::kEmpty, MergeValue{}});
    // The seed is drawn once and kept across rehashes and clear.
    if (map.seed == 0) map.seed = next_map_seed();
    // 64 minus log2 of the capacity: 58 for 64 slots.
    map.shift = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
    // Four filter bits per slot, rounded up to whole words: 16 slots take one word.
    map.filter.assign((capacity * 4 + 63) / 64, 0);
    for (const MergeSlot& s : old)
        if (s.first != MergeMap::kEmpty) place(map, s.first, s.second);
}

}  // namespace

const MergeValue& MergeMap::at(std::uint64_t key) const {
    const MergeSlot* slot = find_slot(key);
    if (slot == nullptr) throw std::out_of_range("merge map: no such pair");
    return slot->second;
}

bool MergeMap::try_emplace(std::uint64_t key, MergeValue value) {
    if (find_slot(key) != nullptr) return false;
    insert_or_assign(key, value);
    return true;
}

void MergeMap::insert_or_assign(std::uint64_t key, MergeValue value) {
    if (key == kEmpty) {
        all_ones = MergeSlot{key, value};
        return;
    }
    // find_slot is const; the slot belongs to this non-const map.
    if (MergeSlot* found = const_cast<MergeSlot*>(find_slot(key))) {
        found->second = value;
        return;
    }
    // Growing first keeps the load at most 3/4 once the new key is in.
    if (slots.size() < capacity_for(count + 1)) rehash(*this, capacity_for(count + 1));
    place(*this, key, value);
    ++count;
}

void MergeMap::reserve(std::size_t n) {
    if (slots.size() < capacity_for(n)) rehash(*this, capacity_for(n));
}

void MergeMap::clear() {
    slots.clear();
    filter.clear();
    count = 0;
    shift = 64;
    all_ones.reset();
}

}  // namespace vorix
