#include "encoder/word_map.h"

#include <bit>
#include <string>

#include "common/internal_fault.h"
#include "common/map_seed.h"

namespace vorix {

namespace {

void place_short(WordMap& map, const WordMapSlot& entry) {
    const std::size_t mask = map.short_slots.size() - 1;
    const std::uint64_t h = map.hash(entry.key, entry.len);
    std::size_t i = h & mask;
    while (map.short_slots[i].len != 0xFFFFFFFFu) i = (i + 1) & mask;
    map.short_slots[i] = entry;
    const std::size_t bit = static_cast<std::size_t>(h >> map.short_filter_shift);
    map.short_filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
}

void place_long(WordMap& map, const WordMapSlot& entry) {
    const std::size_t mask = map.slots.size() - 1;
    const std::uint64_t h = map.hash(entry.key, entry.len);
    std::size_t i = h & mask;
    while (map.tags[i] != 0) i = (i + 1) & mask;
    map.slots[i] = entry;
    map.tags[i] = WordMap::tag_of(h);
}

// Slots for `n` keys at a load of at most 3/4: a power of two.
std::size_t capacity_for(std::size_t n) {
    std::size_t cap = 8;
    while (cap * 3 < n * 4 + 4) cap *= 2;
    return cap;
}

// Rebuilds the table of short or of long keys with room for `capacity` slots.
void rehash(WordMap& map, bool short_keys, std::size_t capacity) {
    if (map.seed == 0) map.seed = next_map_seed() | 1;
    if (short_keys) {
        std::vector<WordMapSlot> old = std::move(map.short_slots);
        map.short_slots.assign(capacity, WordMapSlot{});
        map.short_filter.assign((capacity * 4 + 63) / 64, 0);
        map.short_filter_shift = 64 - 2 - static_cast<unsigned>(__builtin_ctzll(capacity));
        for (const WordMapSlot& s : old)
            if (s.len != 0xFFFFFFFFu) place_short(map, s);
        return;
    }
    std::vector<WordMapSlot> old = std::move(map.slots);
    map.slots.assign(capacity, WordMapSlot{});
    map.tags.assign(capacity, 0);
    for (const WordMapSlot& s : old)
        if (s.len != 0xFFFFFFFFu) place_long(map, s);
}

}  // namespace

void WordMap::insert_or_assign(std::string_view s, TokenId id) {
    if (s.size() > kWordMapMaxLen)
        throw InternalFault("word map: key of " + std::to_string(s.size()) + " bytes");
    if (WordMapSlot* found = const_cast<WordMapSlot*>(find_slot(s))) {
        found->id = id;
        return;
    }
    const WordMapSlot entry{word_key(s), static_cast<std::uint32_t>(s.size()), id};
    if (s.size() <= kShortMax) {
        if (short_slots.size() < capacity_for(short_count + 1))
            rehash(*this, true, capacity_for(short_count + 1));
        place_short(*this, entry);
        ++short_count;
        return;
    }
    if (slots.size() < capacity_for(long_count + 1)) rehash(*this, false, capacity_for(long_count + 1));
    place_long(*this, entry);
    ++long_count;
}

// Which keys will come is unknown: both tables get room for half of them.
void WordMap::reserve(std::size_t n) {
    if (short_slots.size() < capacity_for(n / 2)) rehash(*this, true, capacity_for(n / 2));
    if (slots.size() < capacity_for(n / 2)) rehash(*this, false, capacity_for(n / 2));
}

void WordMap::reserve(std::size_t short_keys, std::size_t long_keys) {
    if (short_slots.size() < capacity_for(short_keys)) rehash(*this, true, capacity_for(short_keys));
    if (slots.size() < capacity_for(long_keys)) rehash(*this, false, capacity_for(long_keys));
}

void WordMap::clear() {
    short_slots.clear();
    short_filter.clear();
    short_filter_shift = 64;
    slots.clear();
    tags.clear();
    short_count = 0;
    long_count = 0;
}

void word_map_insert_all(WordMap& map, const std::vector<WordMapSlot>& entries) {
    // A counting sort on the top bits of each key's slot, copying the entries (few enough
    // buckets that each one's writes stay a sequential stream, each bucket's part of the
    // tables small enough for the caches). Keys with the same bytes share a slot and keep
    // their order, so a later id still replaces an earlier one.
    constexpr unsigned kBucketBits = 8;
    // Room for every entry first (none when the caller reserved it), so that each is placed
    // without a check.
    std::size_t short_keys = 0, long_keys = 0;
    for (const WordMapSlot& e : entries) {
        if (e.len > kWordMapMaxLen)
            throw InternalFault("word map: key of " + std::to_string(e.len) + " bytes");
        ++(e.len <= WordMap::kShortMax ? short_keys : long_keys);
    }
    map.reserve(map.short_count + short_keys, map.long_count + long_keys);
    const auto bucket_of = [&](const WordMapSlot& e) {
        const std::size_t size =
            e.len <= WordMap::kShortMax ? map.short_slots.size() : map.slots.size();
        if (size == 0) return std::uint32_t{0};
        const std::uint64_t slot = map.hash(e.key, e.len) & (size - 1);
        const auto size_bits = static_cast<unsigned>(std::countr_zero(size));
        return static_cast<std::uint32_t>(size_bits >= kBucketBits
                                              ? slot >> (size_bits - kBucketBits)
                                              : slot << (kBucketBits - size_bits));
    };
    std::vector<std::uint8_t> bucket(entries.size());
    std::vector<std::uint32_t> starts((std::size_t{1} << kBucketBits) + 1, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bucket[i] = static_cast<std::uint8_t>(bucket_of(entries[i]));
        ++starts[bucket[i] + 1];
    }
    for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    std::vector<WordMapSlot> sorted(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) sorted[starts[bucket[i]]++] = entries[i];
    // A key's words hold its bytes in order, zero beyond its length.
    static_assert(std::endian::native == std::endian::little);
    for (const WordMapSlot& e : sorted) {
        // One probe finds the key or the free slot it takes.
        const std::uint64_t h = map.hash(e.key, e.len);
        if (e.len <= WordMap::kShortMax) {
            const std::size_t mask = map.short_slots.size() - 1;
            std::size_t i = h & mask;
            WordMapSlot* table = map.short_slots.data();
            while (table[i].len != 0xFFFFFFFFu &&
                   !(table[i].key.lo == e.key.lo && table[i].len == e.len))
                i = (i + 1) & mask;
            if (table[i].len == 0xFFFFFFFFu) {
                table[i] = e;
                const std::size_t bit = static_cast<std::size_t>(h >> map.short_filter_shift);
                map.short_filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
                ++map.short_count;
            } else {
                table[i].id = e.id;
            }
            continue;
        }
        const std::size_t mask = map.slots.size() - 1;
        const std::uint8_t tag = WordMap::tag_of(h);
        std::size_t i = h & mask;
        WordMapSlot* table = map.slots.data();
        std::uint8_t* tags = map.tags.data();
        while (tags[i] != 0 && !(tags[i] == tag && table[i].key.lo == e.key.lo &&
                                 table[i].key.hi == e.key.hi && table[i].len == e.len))
            i = (i + 1) & mask;
        if (tags[i] == 0) {
            table[i] = e;
            tags[i] = tag;
            ++map.long_count;
        } else {
            table[i].id = e.id;
        }
    }
}

bool operator==(const WordMap& a, const WordMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, id] : a) {
        const WordMapSlot* other = b.find_slot(key);
        if (other == nullptr || other->id != id) return false;
    }
    return true;
}

}  // namespace vorix
