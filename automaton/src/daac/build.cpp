#include "daac/build.h"

#include <array>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "daac/allocator.h"

namespace vorix {

namespace {

struct Layout {
    std::vector<DaacUnit> units;
    // One byte per unit, set when the unit's check is not 0 (the reserved unit, the root and
    // every claimed unit): the base search reads these instead of the 16-byte units.
    std::vector<std::uint8_t> used;
    FreeRing ring;
    std::vector<std::uint32_t> node_unit;
};

// Grows the array to `size` free units and appends them to the ring.
void grow_to(Layout& l, std::uint64_t size) {
    constexpr std::uint64_t kMaxUnits = kDaacNone;  // unit numbers must stay below kDaacNone
    if (size > kMaxUnits) throw std::bad_alloc();
    const auto old = static_cast<std::uint32_t>(l.units.size());
    const auto now = static_cast<std::uint32_t>(size);
    if (now <= old) return;
    l.units.resize(now, DaacUnit{0, 0, 0, kDaacNone});
    l.used.resize(now, 0);
    free_ring_add(l.ring, old, now);
}

// The children's labels, ascending, of one node.
struct Labels {
    std::array<std::uint8_t, 256> bytes;
    std::uint32_t count = 0;
};

bool base_fits(const Layout& l, std::uint32_t base, const Labels& labels) {
    const std::size_t end = l.used.size();
    for (std::uint32_t i = 0; i < labels.count; ++i) {
        const std::uint32_t t = base ^ labels.bytes[i];
        if (t < end && l.used[t] != 0) return false;
    }
    return true;
}

// First free slot from the head whose base fits every child label.
bool search_base(const Layout& l, const Labels& labels, std::uint32_t& base) {
    if (!l.ring.head) return false;
    const std::uint32_t head = *l.ring.head;
    const std::uint8_t first = labels.bytes[0];
    std::uint32_t f = head;
    do {
        const std::uint32_t b = f ^ first;
        if (base_fits(l, b, labels)) {
            base = b;
            return true;
        }
        f = l.ring.next[f];
    } while (f != head);
    return false;
}

void place(Layout& l, const Trie& trie, std::uint32_t node, std::uint32_t unit) {
    const TrieNode& n = trie.nodes[node];
    if (n.child_count == 0) return;
    Labels labels;
    labels.count = n.child_count;
    for (std::uint32_t i = 0; i < labels.count; ++i)
        labels.bytes[i] = trie.nodes[n.first_child + i].label;
    std::uint32_t base = 0;
    if (!search_base(l, labels, base)) {
        const std::uint64_t len = l.units.size();
        grow_to(l, ((len + 255) & ~std::uint64_t{255}) + 256);
        if (!search_base(l, labels, base))
            throw std::logic_error("Could not find valid base after extending");
    }
    l.units[unit].base = base;
    for (std::uint32_t i = 0; i < labels.count; ++i) {
        const std::uint32_t t = base ^ labels.bytes[i];
        if (t >= l.units.size()) grow_to(l, std::uint64_t{t} + 1);
        l.units[t].check = unit;
        l.used[t] = 1;
        free_ring_remove(l.ring, t);
        l.node_unit[n.first_child + i] = t;
    }
}

// Per pattern: the unit of its node, and the deepest output strictly above that node (taken
// breadth first, parents before children; the root's own output is never reported).
void pattern_states(const Trie& trie, const Layout& l, DaacPatternStates& states) {
    std::vector<std::uint32_t> above(trie.nodes.size(), kDaacNone);
    for (std::uint32_t u = 0; u < trie.nodes.size(); ++u) {
        const TrieNode& n = trie.nodes[u];
        const std::uint32_t below = u == 0 || n.output == kDaacNone ? above[u] : n.output;
        for (std::uint32_t v = n.first_child; v < n.first_child + n.child_count; ++v)
            above[v] = below;
    }
    const std::size_t count = trie.patterns.size();
    states.state.assign(count, kDaacNone);
    states.prefix_output.assign(count, kDaacNone);
    for (std::size_t i = 0; i < count && i < trie.pattern_node.size(); ++i) {
        const std::uint32_t node = trie.pattern_node[i];
        if (node == kDaacNone) continue;
        states.state[i] = l.node_unit[node];
        states.prefix_output[i] = above[node];
    }
}

DaacAutomaton build_layout(Trie& trie, DaacPatternStates* states) {
    trie_shape(trie);
    Layout l;
    // Room for every node and a little slack, so that growth in blocks does not move the arrays.
    const std::size_t expected = trie.nodes.size() + trie.nodes.size() / 16 + 512;
    l.units.reserve(expected);
    l.used.reserve(expected);
    l.ring.next.reserve(expected);
    l.ring.prev.reserve(expected);
    l.units.push_back(DaacUnit{0, kDaacNone, 0, kDaacNone});
    l.units.push_back(DaacUnit{0, kDaacNone, 1, kDaacNone});
    l.used.assign(2, 1);
    free_ring_resize(l.ring, 2);
    l.node_unit.assign(trie.nodes.size(), kDaacNone);
    l.node_unit[0] = kDaacRoot;

    // Depth first in the order of the recursive placement: a node's children all take their
    // units, then the first child's subtree is placed whole before the second child.
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const std::uint32_t node = stack.back();
        stack.pop_back();
        place(l, trie, node, l.node_unit[node]);
        const TrieNode& n = trie.nodes[node];
        for (std::uint32_t v = n.first_child + n.child_count; v > n.first_child; --v)
            stack.push_back(v - 1);
    }

    for (std::size_t n = 0; n < trie.nodes.size(); ++n) {
        const TrieNode& node = trie.nodes[n];
        DaacUnit& unit = l.units[l.node_unit[n]];
        unit.fail = node.fail == kDaacNone ? kDaacNone : l.node_unit[node.fail];
        unit.output = node.output;
    }

    if (states != nullptr) pattern_states(trie, l, *states);

    DaacAutomaton a;
    a.units = std::move(l.units);
    a.patterns = std::move(trie.patterns);
    if (trie.continuation) a.continuation = l.node_unit[*trie.continuation];
    a.match_kind = trie.match_kind;
    trie = Trie{};
    return a;
}

}  // namespace

DaacAutomaton daac_build(Trie&& trie) { return build_layout(trie, nullptr); }

DaacAutomaton daac_build(Trie&& trie, DaacPatternStates& states) {
    return build_layout(trie, &states);
}

}  // namespace vorix
