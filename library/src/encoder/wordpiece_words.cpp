#include "encoder/wordpiece_words.h"

#include <cstring>
#include <utility>

#include "common/map_seed.h"

namespace vorix {

namespace {

// The first two words of the key of a token of 1 to kWholeWordMax bytes, read without a copy
// to the stack (a short copy then a wide load stalls on store forwarding).
std::pair<std::uint64_t, std::uint64_t> short_key(std::string_view t) {
    const char* p = t.data();
    const std::size_t n = t.size();
    std::uint64_t lo = 0, hi = 0;
    if (n >= 8) {
        std::memcpy(&lo, p, 8);
        if (n > 8) {
            std::memcpy(&hi, p + n - 8, 8);
            hi >>= 8 * (16 - n);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i)
            lo |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    return {lo, hi};
}

}  // namespace

WholeWordTable whole_word_table(const std::vector<std::string_view>& tokens) {
    WholeWordTable table;
    std::size_t keys = 0;
    for (std::string_view t : tokens)
        if (!t.empty() && t.size() <= kWholeWordMax) ++keys;
    if (keys == 0) return table;
    std::size_t capacity = 8;
    while (capacity < keys) capacity *= 2;
    table.buckets.assign(capacity, WholeWordBucket{});
    table.seed = next_map_seed() | 1;
    const std::size_t mask = capacity - 1;

    // The entries are placed in the order of their home buckets (ids ascending within one), so
    // that the table is written front to back instead of at random: loading a vocabulary waits
    // on memory otherwise. Any order gives the same lookups; equal keys share a home bucket and
    // keep their id order, so the later one still replaces the earlier.
    std::vector<WholeWordSlot> entries;
    std::vector<std::uint32_t> home;
    entries.reserve(keys);
    home.reserve(keys);
    std::vector<std::uint32_t> start(capacity + 1, 0);
    for (std::size_t id = 0; id < tokens.size(); ++id) {
        const std::string_view t = tokens[id];
        if (t.empty() || t.size() > kWholeWordMax) continue;
        const auto [lo, hi] = short_key(t);
        entries.push_back(WholeWordSlot{lo, hi, t.size(), static_cast<TokenId>(id)});
        const auto i = static_cast<std::uint32_t>(table.hash_index(lo, hi, t.size()));
        home.push_back(i);
        ++start[i + 1];
    }
    for (std::size_t i = 0; i < capacity; ++i) start[i + 1] += start[i];
    std::vector<std::uint32_t> order(keys);
    for (std::size_t e = 0; e < keys; ++e) order[start[home[e]]++] = static_cast<std::uint32_t>(e);

    for (const std::uint32_t e : order) {
        const WholeWordSlot& entry = entries[e];
        // An equal key lies before the first free slot of its run: nothing is ever removed.
        for (std::size_t i = home[e];; i = (i + 1) & mask) {
            WholeWordSlot* s = table.buckets[i].slots;
            const auto same = [&](const WholeWordSlot& x) {
                return x.len == entry.len && x.lo == entry.lo && x.hi == entry.hi;
            };
            if (s[0].len == 0 || same(s[0])) {
                s[0] = entry;
                break;
            }
            if (s[1].len == 0 || same(s[1])) {
                s[1] = entry;
                break;
            }
        }
    }
    return table;
}

}  // namespace vorix
