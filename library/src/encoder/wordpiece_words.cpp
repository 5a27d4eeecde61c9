#include "encoder/wordpiece_words.h"

#include "common/map_seed.h"

namespace vorix {

WholeWordTable whole_word_table(const std::vector<std::string_view>& tokens) {
    WholeWordTable table;
    std::size_t keys = 0;
    for (std::string_view t : tokens)
        if (!t.empty() && t.size() <= kWholeWordMax) ++keys;
    if (keys == 0) return table;
    std::size_t capacity = 16;
    while (capacity < 2 * keys) capacity *= 2;
    table.slots.assign(capacity, WholeWordSlot{});
    table.seed = next_map_seed() | 1;
    const std::size_t mask = capacity - 1;
    for (std::size_t id = 0; id < tokens.size(); ++id) {
        const std::string_view t = tokens[id];
        if (t.empty() || t.size() > kWholeWordMax) continue;
        const WordKey32 k = word_key32(t);
        std::size_t i = table.hash_index(k.w[0], k.w[1], t.size());
        for (;; i = (i + 1) & mask) {
            WholeWordSlot& s = table.slots[i];
            if (s.len == 0 || (s.lo == k.w[0] && s.hi == k.w[1] && s.len == t.size())) break;
        }
        table.slots[i] = WholeWordSlot{k.w[0], k.w[1], t.size(), static_cast<TokenId>(id)};
    }
    return table;
}

}  // namespace vorix
