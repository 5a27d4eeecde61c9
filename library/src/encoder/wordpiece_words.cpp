#include "encoder/wordpiece_words.h"

#include "common/map_seed.h"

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
    for (std::size_t id = 0; id < tokens.size(); ++id) {
        const std::string_view t = tokens[id];
        if (t.empty() || t.size() > kWholeWordMax) continue;
        const WordKey32 k = word_key32(t);
        const WholeWordSlot entry{k.w[0], k.w[1], t.size(), static_cast<TokenId>(id)};
        // An equal key lies before the first free slot of its run: nothing is ever removed.
        for (std::size_t i = table.hash_index(k.w[0], k.w[1], t.size());; i = (i + 1) & mask) {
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
