#include "encoder/wordpiece_words.h"

#include "common/map_seed.h"
#include "encoder/word_map.h"

namespace vorix {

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
        // Read in place: a short copy to the stack and a wide load from it stall on store
        // forwarding.
        const auto [lo, hi] = word_key(t);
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
