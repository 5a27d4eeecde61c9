#include "encoder/merge_map.h"

#include <atomic>
#include <random>
#include <stdexcept>

namespace vorix {

namespace {

// A seed of its own for every map: a random base per process, stepped for each map.
std::uint64_t next_seed() {
    static const std::uint64_t base = [] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }();
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = base + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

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
    std::size_t cap = 8;
    while (cap * 3 < n * 4 + 4) cap *= 2;
    return cap;
}

void rehash(MergeMap& map, std::size_t capacity) {
    std::vector<MergeSlot> old = std::move(map.slots);
    map.slots.assign(capacity, MergeSlot{MergeMap::kEmpty, MergeValue{}});
    if (map.seed == 0) map.seed = next_seed();
    map.shift = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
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
    if (MergeSlot* found = const_cast<MergeSlot*>(find_slot(key))) {
        found->second = value;
        return;
    }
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
