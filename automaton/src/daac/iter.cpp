#include "daac/iter.h"

namespace vorix {

std::optional<DaacMatch> daac_next_overlapping(DaacOverlappingIter& it) {
    const DaacAutomaton& a = *it.automaton;
    const DaacUnit* units = a.units.data();
    const std::size_t n_units = a.units.size();
    // Patterns of one chain are suffixes of the text read so far with different lengths, so a
    // chain longer than that is damage; stopping there keeps the iteration finite.
    if (it.pending != kDaacNone && it.chain_left > 0) {
        const std::uint32_t p = it.pending;
        it.pending = a.patterns[p].next;
        --it.chain_left;
        return detail::daac_make_match(a, p, 0, it.pos);
    }
    it.pending = kDaacNone;
    std::uint32_t s = it.state;
    const std::size_t n = it.text.size();
    while (it.pos < n) {
        const std::uint32_t t =
            detail::daac_step(units, n_units, s, static_cast<unsigned char>(it.text[it.pos]));
        ++it.pos;
        if (t == kDaacNone) {
            s = kDaacRoot;
            continue;
        }
        s = t;
        const std::uint32_t out = units[t].output;
        if (out != kDaacNone) {
            it.state = s;
            it.pending = a.patterns[out].next;
            it.chain_left = it.pos - 1;
            return detail::daac_make_match(a, out, 0, it.pos);
        }
    }
    it.state = s;
    return std::nullopt;
}

}  // namespace vorix
