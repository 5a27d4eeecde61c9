// The automaton builder as first written: one node at a time, children in sorted vectors, a
// ring walked unit by unit. The builder in src/ must lay out exactly the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "daac/allocator.h"
#include "daac/daac.h"

namespace vorix::reference {

struct TrieEdge {
    std::uint8_t byte = 0;
    std::uint32_t node = 0;
};

struct TrieNode {
    bool has_output = false;
    std::uint32_t output = 0;        // index into the trie's patterns
    std::vector<TrieEdge> children;  // ascending byte order
    std::uint32_t fail = 0;          // node index; kDaacNone is the dead link
};

struct Trie {
    std::vector<TrieNode> nodes;  // node 0 is the root
    std::vector<DaacPattern> patterns;
    std::optional<std::uint32_t> continuation;  // node reached by the continuation prefix
    MatchKind match_kind = MatchKind::Standard;
};

// The free-unit ring is the library's own (its code has not changed since this builder).
using vorix::FreeRing;
using vorix::free_ring_add;
using vorix::free_ring_remove;
using vorix::free_ring_resize;

void set_continuation_prefix(Trie& trie, std::string_view prefix);

namespace {

constexpr std::uint32_t kRootNode = 0;

std::uint32_t child_of(const TrieNode& node, std::uint8_t byte) {
    auto it = std::lower_bound(node.children.begin(), node.children.end(), byte,
                               [](const TrieEdge& e, std::uint8_t b) { return e.byte < b; });
    return it != node.children.end() && it->byte == byte ? it->node : kDaacNone;
}

// Breadth-first order: the root's children in ascending byte order, then each node's children
// at the back as it is taken. Every node but the root, parents before children.
template <class Visit>
void breadth_first(Trie& trie, const Visit& visit) {
    std::deque<std::uint32_t> queue;
    for (const TrieEdge& e : trie.nodes[kRootNode].children) {
        visit(kRootNode, e.byte, e.node);
        queue.push_back(e.node);
    }
    while (!queue.empty()) {
        const std::uint32_t u = queue.front();
        queue.pop_front();
        for (const TrieEdge& e : trie.nodes[u].children) {
            visit(u, e.byte, e.node);
            queue.push_back(e.node);
        }
    }
}

// Standard rule for the failure link of v, child of u by c (u not the root).
std::uint32_t standard_fail(const Trie& trie, std::uint32_t u, std::uint8_t c) {
    std::uint32_t w = trie.nodes[u].fail;
    while (w != kRootNode && child_of(trie.nodes[w], c) == kDaacNone) w = trie.nodes[w].fail;
    const std::uint32_t r = child_of(trie.nodes[w], c);
    return r == kDaacNone ? kRootNode : r;
}

void build_standard(Trie& trie, bool output_chains) {
    breadth_first(trie, [&](std::uint32_t u, std::uint8_t c, std::uint32_t v) {
        const std::uint32_t f = u == kRootNode ? kRootNode : standard_fail(trie, u, c);
        trie.nodes[v].fail = f;
        if (!output_chains) return;
        const TrieNode& fn = trie.nodes[f];
        const bool inherited = f != kRootNode && fn.has_output;
        TrieNode& vn = trie.nodes[v];
        if (vn.has_output) {
            trie.patterns[vn.output].next = inherited ? fn.output : kDaacNone;
        } else if (inherited) {
            vn.has_output = true;
            vn.output = fn.output;
        }
    });
}

void build_leftmost(Trie& trie) {
    breadth_first(trie, [&](std::uint32_t u, std::uint8_t c, std::uint32_t v) {
        std::uint32_t r = kRootNode;
        if (u == kRootNode) {
            r = kRootNode;
        } else if (trie.nodes[u].fail == kDaacNone) {
            r = kDaacNone;
        } else {
            std::uint32_t w = trie.nodes[u].fail;
            while (w != kRootNode) {
                if (child_of(trie.nodes[w], c) != kDaacNone) break;
                if (trie.nodes[w].fail == kDaacNone) break;
                w = trie.nodes[w].fail;
            }
            const std::uint32_t child = child_of(trie.nodes[w], c);
            r = child == kDaacNone ? kRootNode : child;
        }
        trie.nodes[v].fail = trie.nodes[v].has_output ? kDaacNone : r;
    });
}

// Along each path only outputs of patterns added earlier than every output above them stay.
void keep_leftmost_first_outputs(Trie& trie) {
    struct Item {
        std::uint32_t node;
        std::uint32_t carried;
    };
    std::vector<Item> stack{{kRootNode, kDaacNone}};
    while (!stack.empty()) {
        auto [node, carried] = stack.back();
        stack.pop_back();
        TrieNode& n = trie.nodes[node];
        if (n.has_output) {
            if (n.output > carried) n.has_output = false;
            else carried = n.output;
        }
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
            stack.push_back({it->node, carried});
    }
}

}  // namespace

Trie trie_new() {
    Trie trie;
    trie.nodes.emplace_back();
    return trie;
}

void trie_add(Trie& trie, std::string_view bytes, std::uint32_t value) {
    // Indices are u32 and kDaacNone is reserved: more would not fit any automaton.
    constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max() - 1;
    if (trie.patterns.size() >= kMax || bytes.size() > kMax - trie.nodes.size())
        throw std::bad_alloc();
    const auto index = static_cast<std::uint32_t>(trie.patterns.size());
    trie.patterns.push_back(
        DaacPattern{value, static_cast<std::uint32_t>(bytes.size()), kDaacNone});
    std::uint32_t node = kRootNode;
    for (const char ch : bytes) {
        const auto b = static_cast<std::uint8_t>(ch);
        auto& children = trie.nodes[node].children;
        auto it = std::lower_bound(children.begin(), children.end(), b,
                                   [](const TrieEdge& e, std::uint8_t x) { return e.byte < x; });
        if (it != children.end() && it->byte == b) {
            node = it->node;
            continue;
        }
        const auto fresh = static_cast<std::uint32_t>(trie.nodes.size());
        children.insert(it, TrieEdge{b, fresh});
        trie.nodes.emplace_back();  // may move `children`; not used after this
        node = fresh;
    }
    trie.nodes[node].has_output = true;
    trie.nodes[node].output = index;
}

void build_failure_links(Trie& trie, MatchKind kind) {
    switch (kind) {
        case MatchKind::Standard:
            trie.match_kind = kind;
            build_standard(trie, true);
            return;
        case MatchKind::LeftmostFirst:
            trie.match_kind = kind;
            keep_leftmost_first_outputs(trie);
            build_leftmost(trie);
            return;
        case MatchKind::LeftmostLongest:
            trie.match_kind = kind;
            build_leftmost(trie);
            return;
        case MatchKind::Continuation:
            set_continuation_prefix(trie, "##");
            return;
    }
}

void set_continuation_prefix(Trie& trie, std::string_view prefix) {
    trie.match_kind = MatchKind::Continuation;
    std::uint32_t node = kRootNode;
    for (const char ch : prefix) {
        node = child_of(trie.nodes[node], static_cast<std::uint8_t>(ch));
        if (node == kDaacNone) break;
    }
    build_standard(trie, false);
    if (node == kDaacNone) {
        trie.continuation.reset();
        return;
    }
    trie.continuation = node;
    for (TrieNode& n : trie.nodes)
        if (n.has_output) n.fail = node;
    trie.nodes[node].fail = kRootNode;
}

namespace {

struct Layout {
    std::vector<DaacUnit> units;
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
    free_ring_add(l.ring, old, now);
}

bool base_fits(const Layout& l, std::uint32_t base, const std::vector<TrieEdge>& children) {
    const std::size_t end = l.units.size();
    for (const TrieEdge& e : children) {
        const std::uint32_t t = base ^ e.byte;
        if (t < end && l.units[t].check != 0) return false;
    }
    return true;
}

// First free slot from the head whose base fits every child label.
bool search_base(const Layout& l, const std::vector<TrieEdge>& children, std::uint32_t& base) {
    if (!l.ring.head) return false;
    const std::uint32_t head = *l.ring.head;
    const std::uint8_t first = children.front().byte;
    std::uint32_t f = head;
    do {
        const std::uint32_t b = f ^ first;
        if (base_fits(l, b, children)) {
            base = b;
            return true;
        }
        f = l.ring.next[f];
    } while (f != head);
    return false;
}

void place(Layout& l, const Trie& trie, std::uint32_t node, std::uint32_t unit) {
    const std::vector<TrieEdge>& children = trie.nodes[node].children;
    if (children.empty()) return;
    std::uint32_t base = 0;
    if (!search_base(l, children, base)) {
        const std::uint64_t len = l.units.size();
        grow_to(l, ((len + 255) & ~std::uint64_t{255}) + 256);
        if (!search_base(l, children, base))
            throw std::logic_error("Could not find valid base after extending");
    }
    l.units[unit].base = base;
    for (const TrieEdge& e : children) {
        const std::uint32_t t = base ^ e.byte;
        if (t >= l.units.size()) grow_to(l, std::uint64_t{t} + 1);
        l.units[t].check = unit;
        free_ring_remove(l.ring, t);
        l.node_unit[e.node] = t;
    }
}

}  // namespace

DaacAutomaton daac_build(Trie&& trie) {
    Layout l;
    l.units.push_back(DaacUnit{0, kDaacNone, 0, kDaacNone});
    l.units.push_back(DaacUnit{0, kDaacNone, 1, kDaacNone});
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
        const auto& children = trie.nodes[node].children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->node);
    }

    for (std::size_t n = 0; n < trie.nodes.size(); ++n) {
        const TrieNode& node = trie.nodes[n];
        DaacUnit& unit = l.units[l.node_unit[n]];
        unit.fail = node.fail == kDaacNone ? kDaacNone : l.node_unit[node.fail];
        unit.output = node.has_output ? node.output : kDaacNone;
    }

    DaacAutomaton a;
    a.units = std::move(l.units);
    a.patterns = std::move(trie.patterns);
    if (trie.continuation) a.continuation = l.node_unit[*trie.continuation];
    a.match_kind = trie.match_kind;
    trie = Trie{};
    return a;
}

}  // namespace vorix::reference
