#pragma once

// The whole-piece shortcut: token bytes of at most 16 bytes -> id. Every short piece of every
// text is looked up here, so the map keeps each key inline as two words and hashes and compares
// those words: one probe costs a multiply and one cache line, with no string hashing, no memcmp
// and no separate control bytes.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/token_id.h"

namespace vorix {

inline constexpr std::size_t kWordMapMaxLen = 16;

// A key of at most 16 bytes as two little-endian words, zero beyond its length.
struct WordKey {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
};

namespace word_map_detail {

inline std::uint64_t load64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline std::uint64_t load32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace word_map_detail

// `s` has at most 16 bytes. Reads only the bytes of `s`: two overlapping loads, shifted so that
// the bytes they share count once.
inline WordKey word_key(std::string_view s) {
    using namespace word_map_detail;
    const char* p = s.data();
    const std::size_t n = s.size();
    WordKey k;
    if constexpr (std::endian::native == std::endian::little) {
        if (n >= 8) {
            k.lo = load64(p);
            if (n > 8) k.hi = load64(p + n - 8) >> (8 * (16 - n));
        } else if (n >= 4) {
            k.lo = load32(p) | ((load32(p + n - 4) >> (8 * (8 - n))) << 32);
        } else if (n > 0) {
            const auto b = [&](std::size_t i) {
                return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
            };
            k.lo = b(0) | (b(n / 2) << (8 * (n / 2))) | (b(n - 1) << (8 * (n - 1)));
        }
    } else {
        unsigned char buf[16] = {};
        std::memcpy(buf, p, n);
        for (int i = 7; i >= 0; --i) {
            k.lo = (k.lo << 8) | buf[i];
            k.hi = (k.hi << 8) | buf[8 + i];
        }
    }
    return k;
}

struct WordMapSlot {
    WordKey key;
    std::uint32_t len = 0xFFFFFFFFu;  // 0xFFFFFFFF: empty
    TokenId id = kNoToken;
};

// Open addressing with linear probing over power-of-two tables, seeded per map, in two tables by
// key length. Keys of up to 8 bytes (most words of most texts) are probed in their slots directly,
// so that a found word costs one cache line. Longer keys, of which only a few pieces are tokens,
// have a byte of tag per slot (0 for an empty slot, else the top bits of the key's hash) that is
// probed first, so that a piece that is no token stays within the small tag array.
struct WordMap {
    static constexpr std::size_t kShortMax = 8;

    using value_type = std::pair<std::string_view, TokenId>;

    struct Arrow {
        value_type value;
        const value_type* operator->() const { return &value; }
    };

    // Over the short table, then the long one.
    struct const_iterator {
        const WordMapSlot* slot = nullptr;
        const WordMapSlot* stop = nullptr;
        const WordMapSlot* long_begin = nullptr;
        const WordMapSlot* long_end = nullptr;
        bool in_short = false;

        value_type operator*() const {
            return {std::string_view(reinterpret_cast<const char*>(&slot->key), slot->len),
                    slot->id};
        }
        Arrow operator->() const { return Arrow{**this}; }
        const_iterator& operator++() {
            ++slot;
            skip_empty();
            return *this;
        }
        bool operator==(const const_iterator& o) const { return slot == o.slot; }
        void skip_empty() {
            for (;;) {
                while (slot != stop && slot->len == 0xFFFFFFFFu) ++slot;
                if (slot != stop || !in_short) return;
                in_short = false;
                slot = long_begin;
                stop = long_end;
            }
        }
    };
    using iterator = const_iterator;

    std::vector<WordMapSlot> short_slots;  // keys of up to kShortMax bytes
    // Four bits per short slot, set for the short keys present, from the hash's top bits: a short
    // piece that is no token is mostly answered here without reading a slot.
    std::vector<std::uint64_t> short_filter;
    unsigned short_filter_shift = 64;
    std::vector<WordMapSlot> slots;        // longer keys
    std::vector<std::uint8_t> tags;        // one per slot of `slots`
    std::size_t short_count = 0;
    std::size_t long_count = 0;
    std::uint64_t seed = 0;

    bool empty() const { return size() == 0; }
    std::size_t size() const { return short_count + long_count; }

    // The slot holding `s`, or null.
    const WordMapSlot* find_slot(std::string_view s) const {
        const auto len = static_cast<std::uint32_t>(s.size());
        if (len <= kShortMax) {
            if (short_count == 0) return nullptr;
            const WordKey k = word_key(s);
            const std::uint64_t h = hash(k, len);
            const std::size_t bit = static_cast<std::size_t>(h >> short_filter_shift);
            if (((short_filter[bit >> 6] >> (bit & 63)) & 1) == 0) return nullptr;
            const std::size_t mask = short_slots.size() - 1;
            const WordMapSlot* table = short_slots.data();
            for (std::size_t i = h & mask;; i = (i + 1) & mask) {
                const WordMapSlot& slot = table[i];
                if (slot.key.lo == k.lo && slot.len == len) return &slot;
                if (slot.len == 0xFFFFFFFFu) return nullptr;
            }
        }
        if (len > kWordMapMaxLen || long_count == 0) return nullptr;
        const WordKey k = word_key(s);
        const std::size_t mask = slots.size() - 1;
        const std::uint64_t h = hash(k, len);
        const std::uint8_t tag = tag_of(h);
        std::size_t i = h & mask;
        const std::uint8_t* tag_table = tags.data();
        for (;;) {
            const std::uint8_t t = tag_table[i];
            if (t == tag) {
                const WordMapSlot& slot = slots[i];
                if (slot.key.lo == k.lo && slot.key.hi == k.hi && slot.len == len) return &slot;
            } else if (t == 0) {
                return nullptr;
            }
            i = (i + 1) & mask;
        }
    }

    const_iterator begin() const {
        const_iterator it{short_slots.data(), short_slots.data() + short_slots.size(),
                          slots.data(), slots.data() + slots.size(), true};
        it.skip_empty();
        return it;
    }
    const_iterator end() const {
        const WordMapSlot* long_end = slots.data() + slots.size();
        return {long_end, long_end, slots.data(), long_end, false};
    }
    const_iterator find(std::string_view s) const {
        const WordMapSlot* slot = find_slot(s);
        if (slot == nullptr) return end();
        const WordMapSlot* long_end = slots.data() + slots.size();
        if (s.size() <= kShortMax)
            return {slot, short_slots.data() + short_slots.size(), slots.data(), long_end, true};
        return {slot, long_end, slots.data(), long_end, false};
    }
    bool contains(std::string_view s) const { return find_slot(s) != nullptr; }

    // Enters or replaces `s`; a key longer than 16 bytes is an internal fault.
    void insert_or_assign(std::string_view s, TokenId id);
    void reserve(std::size_t n);
    // Room for this many keys of up to kShortMax bytes and this many longer ones.
    void reserve(std::size_t short_keys, std::size_t long_keys);
    void clear();

    std::uint64_t hash(const WordKey& k, std::uint32_t len) const {
        __extension__ using Wide = unsigned __int128;
        const Wide m = static_cast<Wide>(k.lo ^ seed) * (k.hi ^ (0x9E3779B97F4A7C15ull + len));
        return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
    }
    static std::uint8_t tag_of(std::uint64_t h) { return static_cast<std::uint8_t>((h >> 57) | 0x80); }
};

// Enters `entries` (each a key as word_key makes it, its length and its id) as insert_or_assign
// in their order would, into a map reserved for them. A large table is missed in the cache on
// nearly every key that lands at random; entered in the order of their slots, the keys sweep it
// once instead.
void word_map_insert_all(WordMap& map, const std::vector<WordMapSlot>& entries);

// Every token of at most kWordMapMaxLen bytes with its id (`tokens` in id order); a later id
// replaces an earlier one with the same bytes.
WordMap word_map_from_tokens(const std::vector<std::string>& tokens);

// Same keys with the same ids.
bool operator==(const WordMap& a, const WordMap& b);

}  // namespace vorix
