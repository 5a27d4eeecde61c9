/*
 * Picks the first-match search by kind: Standard automata take the first overlapping match, and
 * every other kind runs one leftmost search from position 0.
 */
#include "daac/daac.h"

#include "daac/iter.h"

namespace vorix {

std::optional<DaacMatch> daac_find_prefix_match(const DaacAutomaton& a, std::string_view bytes) {
    if (a.match_kind == MatchKind::Standard) {
        DaacOverlappingIter it = daac_overlapping(a, bytes);
        return daac_next_overlapping(it);
    }
    return daac_find_leftmost(a, bytes, 0);
}

}  // namespace vorix
