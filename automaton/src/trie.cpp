#include "trie.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace vorix {

namespace {

constexpr std::uint32_t kRootNode = 0;

// The first eight bytes, big-endian, zero beyond the end: ordering these orders the patterns,
// except among equal heads (a zero byte and the end look alike there), which are compared whole.
std::uint64_t head_of(std::string_view s) {
    if (s.size() >= 8) {
        std::uint64_t h;
        std::memcpy(&h, s.data(), 8);
        return std::endian::native == std::endian::little ? std::byteswap(h) : h;
    }
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < 8; ++i)
        h = (h << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return h;
}

// Byte i (below 8) of a head.
std::uint8_t head_byte(std::uint64_t head, std::size_t i) {
    return static_cast<std::uint8_t>(head >> (8 * (7 - i)));
}

// Sorts by head, then by pattern index: a stable radix sort, 16 bits a pass from the lowest,
// over patterns in index order (a digit that all patterns share skips its pass).
void sort_by_head(std::vector<TriePending>& order) {
    auto by_index = [](const TriePending& a, const TriePending& b) { return a.index < b.index; };
    if (!std::is_sorted(order.begin(), order.end(), by_index))
        std::sort(order.begin(), order.end(), by_index);
    if (order.size() < 256) {
        std::stable_sort(order.begin(), order.end(), [](const TriePending& a, const TriePending& b) {
            return a.head < b.head;
        });
        return;
    }
    constexpr std::size_t kBuckets = 1 << 16;
    std::vector<TriePending> other(order.size());
    std::vector<std::uint32_t> at(kBuckets);
    for (unsigned shift = 0; shift < 64; shift += 16) {
        std::fill(at.begin(), at.end(), 0);
        for (const TriePending& p : order) ++at[(p.head >> shift) & 0xFFFF];
        if (at[(order.front().head >> shift) & 0xFFFF] == order.size()) continue;
        std::uint32_t sum = 0;
        for (std::uint32_t& a : at) {
            const std::uint32_t c = a;
            a = sum;
            sum += c;
        }
        for (const TriePending& p : order) other[at[(p.head >> shift) & 0xFFFF]++] = p;
        order.swap(other);
    }
}

// Child lookup with the root's children in a table (failure chains end there most often).
struct ChildFinder {
    const std::vector<TrieNode>& nodes;
    std::array<std::uint32_t, 256> root{};

    explicit ChildFinder(const std::vector<TrieNode>& n) : nodes(n) {
        root.fill(kDaacNone);
        const TrieNode& r = nodes[kRootNode];
        for (std::uint32_t v = r.first_child; v < r.first_child + r.child_count; ++v)
            root[nodes[v].label] = v;
    }

    std::uint32_t operator()(std::uint32_t w, std::uint8_t c) const {
        if (w == kRootNode) return root[c];
        const TrieNode& n = nodes[w];
        std::uint32_t lo = n.first_child;
        std::uint32_t hi = lo + n.child_count;
        const std::uint32_t end = hi;
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (nodes[mid].label < c) lo = mid + 1;
            else hi = mid;
        }
        return lo < end && nodes[lo].label == c ? lo : kDaacNone;
    }
};

// Calls visit(u, c, v) for every node v but the root, child of u by byte c, in breadth-first
// order: the node numbering is that order.
template <class Visit>
void breadth_first(const std::vector<TrieNode>& nodes, const Visit& visit) {
    for (std::uint32_t u = 0; u < nodes.size(); ++u) {
        const std::uint32_t first = nodes[u].first_child;
        const std::uint32_t end = first + nodes[u].child_count;
        for (std::uint32_t v = first; v < end; ++v) visit(u, nodes[v].label, v);
    }
}

void build_standard(Trie& trie, bool output_chains) {
    std::vector<TrieNode>& nodes = trie.nodes;
    const ChildFinder child_of(nodes);
    breadth_first(nodes, [&](std::uint32_t u, std::uint8_t c, std::uint32_t v) {
        std::uint32_t f = kRootNode;
        if (u != kRootNode) {
            std::uint32_t w = nodes[u].fail;
            std::uint32_t r = child_of(w, c);
            while (w != kRootNode && r == kDaacNone) {
                w = nodes[w].fail;
                r = child_of(w, c);
            }
            f = r == kDaacNone ? kRootNode : r;
        }
        nodes[v].fail = f;
        if (!output_chains) return;
        const std::uint32_t inherited = f != kRootNode ? nodes[f].output : kDaacNone;
        TrieNode& vn = nodes[v];
        if (vn.output != kDaacNone) trie.patterns[vn.output].next = inherited;
        else vn.output = inherited;
    });
}

void build_leftmost(Trie& trie) {
    std::vector<TrieNode>& nodes = trie.nodes;
    const ChildFinder child_of(nodes);
    breadth_first(nodes, [&](std::uint32_t u, std::uint8_t c, std::uint32_t v) {
        TrieNode& vn = nodes[v];
        if (vn.output != kDaacNone) {
            vn.fail = kDaacNone;
            return;
        }
        std::uint32_t r = kRootNode;
        if (u != kRootNode) {
            std::uint32_t w = nodes[u].fail;
            if (w == kDaacNone) {
                r = kDaacNone;
            } else {
                std::uint32_t child = child_of(w, c);
                while (w != kRootNode && child == kDaacNone && nodes[w].fail != kDaacNone) {
                    w = nodes[w].fail;
                    child = child_of(w, c);
                }
                r = child == kDaacNone ? kRootNode : child;
            }
        }
        vn.fail = r;
    });
}

// Along each path only outputs of patterns added earlier than every output above them stay.
void keep_leftmost_first_outputs(Trie& trie) {
    std::vector<TrieNode>& nodes = trie.nodes;
    // The smallest pattern index on the path down to each node, itself included.
    std::vector<std::uint32_t> carried(nodes.size(), kDaacNone);
    auto settle = [&](std::uint32_t node, std::uint32_t above) {
        TrieNode& n = nodes[node];
        if (n.output != kDaacNone) {
            if (n.output > above) n.output = kDaacNone;
            else above = n.output;
        }
        carried[node] = above;
    };
    settle(kRootNode, kDaacNone);
    breadth_first(nodes, [&](std::uint32_t u, std::uint8_t, std::uint32_t v) {
        settle(v, carried[u]);
    });
}

}  // namespace

Trie trie_new() { return Trie{}; }

void trie_add(Trie& trie, std::string_view bytes, std::uint32_t value) {
    // Indices are u32 and kDaacNone is reserved: more would not fit any automaton (every byte
    // can make one node). This also keeps every offset into the pending bytes within u32.
    constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max() - 1;
    if (trie.patterns.size() >= kMax || bytes.size() >= kMax - trie.pending_bytes.size())
        throw std::bad_alloc();
    const auto index = static_cast<std::uint32_t>(trie.patterns.size());
    const auto len = static_cast<std::uint32_t>(bytes.size());
    trie.patterns.push_back(DaacPattern{value, len, kDaacNone});
    trie.pending.push_back(TriePending{head_of(bytes),
                                       static_cast<std::uint32_t>(trie.pending_bytes.size()), len,
                                       index});
    trie.pending_bytes.append(bytes);
    trie.shaped = false;
}

void trie_shape(Trie& trie) {
    if (trie.shaped) return;
    trie.shaped = true;
    std::vector<TriePending>& order = trie.pending;
    const std::string_view all = trie.pending_bytes;
    auto bytes_of = [&](const TriePending& p) { return all.substr(p.offset, p.len); };

    // Patterns in ascending byte order; equal ones in the order they were added, so the later
    // one marks the node last.
    sort_by_head(order);
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && order[j].head == order[i].head) ++j;
        if (j - i > 1) {
            std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(i),
                             order.begin() + static_cast<std::ptrdiff_t>(j),
                             [&](const TriePending& a, const TriePending& b) {
                                 return bytes_of(a) < bytes_of(b);
                             });
        }
        i = j;
    }

    // Pattern k (in sorted order) makes the nodes of depths common[k] + 1 .. its length; the
    // others it shares with the pattern before it.
    std::vector<std::uint32_t> common(order.size(), 0);
    std::size_t max_len = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const TriePending& p = order[k];
        max_len = std::max<std::size_t>(max_len, p.len);
        if (k == 0) continue;
        const TriePending& q = order[k - 1];
        const std::uint32_t shorter = std::min(p.len, q.len);
        const std::uint64_t diff = p.head ^ q.head;
        if (diff != 0) {
            common[k] = std::min<std::uint32_t>(shorter, std::countl_zero(diff) / 8);
        } else if (shorter <= 8) {
            common[k] = shorter;
        } else {
            const char* a = all.data() + p.offset;
            const char* b = all.data() + q.offset;
            std::uint32_t i = 8;
            while (i < shorter && a[i] == b[i]) ++i;
            common[k] = i;
        }
    }
    // Nodes per depth, then the first node number of each depth: breadth-first numbering is by
    // depth, and within a depth by the sorted order of the paths.
    std::vector<std::uint32_t> next(max_len + 2, 0);
    for (std::size_t k = 0; k < order.size(); ++k) {
        ++next[common[k] + 1];
        --next[order[k].len + 1];
    }
    std::uint32_t count = 0;
    std::uint32_t number = 1;
    for (std::size_t d = 1; d <= max_len; ++d) {
        count += next[d];  // wraps back to the true count: the differences sum to it
        next[d] = number;
        number += count;
    }
    trie.nodes.assign(number, TrieNode{});
    std::vector<TrieNode>& nodes = trie.nodes;
    std::vector<std::uint32_t> path(max_len + 1, kRootNode);
    trie.pattern_node.assign(trie.patterns.size(), kDaacNone);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const TriePending& p = order[k];
        const char* bytes = all.data() + p.offset;
        for (std::size_t d = common[k] + 1; d <= p.len; ++d) {
            const std::uint32_t id = next[d]++;
            nodes[id].label =
                d <= 8 ? head_byte(p.head, d - 1) : static_cast<std::uint8_t>(bytes[d - 1]);
            TrieNode& parent = nodes[path[d - 1]];
            if (parent.child_count == 0) parent.first_child = id;
            ++parent.child_count;
            path[d] = id;
        }
        nodes[path[p.len]].output = p.index;
        trie.pattern_node[p.index] = path[p.len];
    }
}

void build_failure_links(Trie& trie, MatchKind kind) {
    trie_shape(trie);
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
    trie_shape(trie);
    trie.match_kind = MatchKind::Continuation;
    const ChildFinder child_of(trie.nodes);
    std::uint32_t node = kRootNode;
    for (const char ch : prefix) {
        node = child_of(node, static_cast<std::uint8_t>(ch));
        if (node == kDaacNone) break;
    }
    build_standard(trie, false);
    if (node == kDaacNone) {
        trie.continuation.reset();
        return;
    }
    trie.continuation = node;
    for (TrieNode& n : trie.nodes)
        if (n.output != kDaacNone) n.fail = node;
    trie.nodes[node].fail = kRootNode;
}

}  // namespace vorix
