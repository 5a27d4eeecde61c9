#include "encoder/word_map.h"

#include <bit>
#include <string>

#include "common/internal_fault.h"
#include "common/map_seed.h"

namespace vorix {

namespace {

// Enters `entry` into the table of short keys, which has room for it: into the slot that holds
// its key (the id replaced) or else into a free one. True when it took a free slot. Inlined: the
// bulk insert calls it once per key.
[[gnu::always_inline]] inline bool put_short(WordMap& map, const WordMapSlot& entry) {
    const std::size_t mask = map.short_slots.size() - 1;
    const std::uint64_t h = map.hash(entry.key, entry.len);
    WordMapSlot* table = map.short_slots.data();
    std::size_t i = h & mask;
    while (table[i].len != 0xFFFFFFFFu &&
           !(table[i].key.lo == entry.key.lo && table[i].len == entry.len))
        i = (i + 1) & mask;
    if (table[i].len != 0xFFFFFFFFu) {
        table[i].id = entry.id;
        return false;
    }
    table[i] = entry;
    const std::size_t bit = static_cast<std::size_t>(h >> map.short_filter_shift);
    map.short_filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    return true;
}

// As put_short, into the table of long keys.
[[gnu::always_inline]] inline bool put_long(WordMap& map, const WordMapSlot& entry) {
    const std::size_t mask = map.slots.size() - 1;
    const std::uint64_t h = map.hash(entry.key, entry.len);
    const std::uint8_t tag = WordMap::tag_of(h);
    WordMapSlot* table = map.slots.data();
    std::uint8_t* tags = map.tags.data();
    std::size_t i = h & mask;
    while (tags[i] != 0 && !(tags[i] == tag && table[i].key.lo == entry.key.lo &&
                             table[i].key.hi == entry.key.hi && table[i].len == entry.len))
        i = (i + 1) & mask;
    if (tags[i] != 0) {
        table[i].id = entry.id;
        return false;
    }
    table[i] = entry;
    tags[i] = tag;
    return true;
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
            if (s.len != 0xFFFFFFFFu) put_short(map, s);
        return;
    }
    std::vector<WordMapSlot> old = std::move(map.slots);
    map.slots.assign(capacity, WordMapSlot{});
    map.tags.assign(capacity, 0);
    for (const WordMapSlot& s : old)
        if (s.len != 0xFFFFFFFFu) put_long(map, s);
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
        put_short(*this, entry);
        ++short_count;
        return;
    }
    if (slots.size() < capacity_for(long_count + 1)) rehash(*this, false, capacity_for(long_count + 1));
    put_long(*this, entry);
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
    for (const WordMapSlot& e : sorted) {
        if (e.len <= WordMap::kShortMax) map.short_count += put_short(map, e);
        else map.long_count += put_long(map, e);
    }
}

WordMap word_map_from_tokens(const std::vector<std::string>& tokens) {
    std::vector<WordMapSlot> entries;
    entries.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (t.size() <= kWordMapMaxLen)
            entries.push_back(WordMapSlot{word_key(t), static_cast<std::uint32_t>(t.size()),
                                          static_cast<TokenId>(i)});
    }
    WordMap map;
    word_map_insert_all(map, entries);  // which makes room for them all first
    return map;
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
