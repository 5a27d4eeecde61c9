// libFuzzer harness for the automaton reader: any bytes either fail to read or give an
// automaton that every search can run over any text without reading outside it or looping.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "daac/daac.h"
#include "daac/iter.h"
#include "daac/serialize.h"

using namespace vorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto read = daac_from_bytes(std::span<const std::uint8_t>(data, size));
    if (!read) return 0;
    const DaacAutomaton& a = read->automaton;

    // What was read writes back to the same bytes.
    const std::size_t used = size - read->rest.size();
    const std::vector<std::uint8_t> again = daac_to_bytes(a);
    if (again.size() != used || !std::equal(again.begin(), again.end(), data)) std::abort();

    // Search the input itself, and the trailing bytes, as text.
    const std::string_view texts[] = {
        std::string_view(reinterpret_cast<const char*>(data), size),
        std::string_view(reinterpret_cast<const char*>(read->rest.data()), read->rest.size()),
    };
    for (std::string_view text : texts) {
        for (std::size_t from = 0; from <= text.size();) {
            auto m = daac_find_leftmost(a, text, from);
            if (!m) break;
            if (m->start < from || m->end > text.size() || m->start > m->end) std::abort();
            from = m->end > from ? m->end : from + 1;
        }
        DaacOverlappingIter it = daac_overlapping(a, text);
        std::size_t reports = 0;
        while (auto m = daac_next_overlapping(it)) {
            if (m->start > m->end || m->end > text.size()) std::abort();
            if (++reports > 64 * (text.size() + 1) * (text.size() + 1)) std::abort();
        }
        (void)daac_find_prefix(a, text);
        (void)daac_longest_prefix(a, text);
        std::uint32_t s = a.continuation.value_or(kDaacRoot);
        for (char c : text) {
            s = daac_transition(a, s, static_cast<unsigned char>(c));
            if (s == kDaacNone) break;
            (void)daac_output(a, s);
        }
    }
    return 0;
}
