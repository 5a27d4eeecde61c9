#include "daac/build.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorix {

namespace {

constexpr std::uint32_t kBlock = 256;  // a sibling group never leaves its aligned block

// Per aligned block of 256 units, one bit per unit: set while the unit is free or lies beyond
// the end of the array (where the base search also lets a child go).
using BlockBits = std::array<std::uint64_t, 4>;

struct BitsHash {
    std::size_t operator()(const BlockBits& b) const {
        std::uint64_t h = 0x9E3779B97F4A7C15u;
        for (const std::uint64_t w : b) h = (h ^ w) * 0xFF51AFD7ED558CCDu;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

// The base search takes the first free unit f, in ascending unit order (the order of the free
// ring from its head, which only ever has runs appended above all its members), such that every
// unit f XOR d is free or beyond the end, for d = label XOR first label. A unit once taken stays
// taken, so a whole block that fails an offset set fails it for good, and so does a block with
// fewer free units than there are labels: cursors remember how far each offset set and each
// label count have been ruled out. Blocks are tested on their bits, one block or 64 at a time.
// The chosen units are those of the walk over the ring, without its walk over holes that never
// fit (numbered vocabularies leave six of every sixteen units so, and the walk became quadratic).
struct Layout {
    std::vector<DaacUnit> units;
    std::vector<BlockBits> free_bits;
    std::vector<std::uint16_t> free_count;  // per block: its set bits
    // The same bits by groups of 64 blocks, transposed: bit j of sliced[g][y] is the bit of unit
    // y of block 64g + j, so that one AND tests a unit of 64 blocks at once.
    std::vector<std::array<std::uint64_t, kBlock>> sliced;
    // Per label count k: every whole block before it has fewer than k free units.
    std::array<std::uint32_t, kBlock + 1> count_cursor{};
    // Per offset set (as bits): every whole block before it holds no base for that set.
    std::unordered_map<BlockBits, std::uint32_t, BitsHash> set_cursor;
    std::vector<std::uint32_t> node_unit;
};

// Grows the array to `size` free units.
void grow_to(Layout& l, std::uint64_t size) {
    constexpr std::uint64_t kMaxUnits = kDaacNone;  // unit numbers must stay below kDaacNone
    if (size > kMaxUnits) throw std::bad_alloc();
    const auto old = static_cast<std::uint32_t>(l.units.size());
    const auto now = static_cast<std::uint32_t>(size);
    if (now <= old) return;
    l.units.resize(now, DaacUnit{0, 0, 0, kDaacNone});
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    const std::size_t before = l.free_bits.size();
    const std::size_t blocks = (std::size_t{now} + kBlock - 1) / kBlock;
    l.free_bits.resize(blocks, BlockBits{kAll, kAll, kAll, kAll});
    l.free_count.resize(blocks, kBlock);
    l.sliced.resize((blocks + 63) / 64, std::array<std::uint64_t, kBlock>{});
    for (std::size_t b = before; b < blocks; ++b)
        for (std::uint64_t& bits : l.sliced[b / 64]) bits |= std::uint64_t{1} << (b % 64);
}

void take(Layout& l, std::uint32_t t) {
    --l.free_count[t / kBlock];
    l.free_bits[t / kBlock][(t % kBlock) / 64] &= ~(std::uint64_t{1} << (t % 64));
    l.sliced[t / kBlock / 64][t % kBlock] &= ~(std::uint64_t{1} << (t / kBlock % 64));
}

// The children's labels, ascending, of one node.
struct Labels {
    std::array<std::uint8_t, 256> bytes;
    std::uint32_t count = 0;
};

// Bit x of the result is bit x XOR d of `bits`. Without branches: the offsets come in no
// predictable order.
BlockBits xor_permute(const BlockBits& bits, std::uint32_t d) {
    static constexpr std::uint64_t kLow[6] = {0x5555555555555555u, 0x3333333333333333u,
                                              0x0F0F0F0F0F0F0F0Fu, 0x00FF00FF00FF00FFu,
                                              0x0000FFFF0000FFFFu, 0x00000000FFFFFFFFu};
    std::uint64_t low[6], keep[6];
    for (std::uint32_t j = 0; j < 6; ++j) {
        const std::uint64_t on = std::uint64_t{0} - (d >> j & 1);
        low[j] = kLow[j] & on;
        keep[j] = ~on;
    }
    BlockBits out;
    for (std::uint32_t w = 0; w < 4; ++w) {
        std::uint64_t v = bits[w ^ (d >> 6)];
        for (std::uint32_t j = 0; j < 6; ++j) {
            const std::uint32_t s = 1u << j;
            v = (v & keep[j]) | ((v >> s) & low[j]) | ((v & low[j]) << s);
        }
        out[w] = v;
    }
    return out;
}

// First free unit of block `block` that is a base for the offsets, or kDaacNone.
std::uint32_t base_in_block(const Layout& l, std::uint32_t block,
                            std::span<const std::uint32_t> offsets) {
    const BlockBits& bits = l.free_bits[block];
    BlockBits fit = bits;
    // The unit f itself must exist; its children may lie beyond the end.
    const std::uint64_t first_unit = std::uint64_t{block} * kBlock;
    const std::uint64_t existing = l.units.size() - first_unit;
    if (existing < kBlock) {
        for (std::uint32_t w = 0; w < 4; ++w) {
            const std::uint64_t lo = std::uint64_t{w} * 64;
            if (existing <= lo) fit[w] = 0;
            else if (existing < lo + 64) fit[w] &= (std::uint64_t{1} << (existing - lo)) - 1;
        }
    }
    // Test the candidates one by one, as a walk over the free units would: the first usually
    // fits. After a few misses, test the rest at once, one shifted copy of the bits per label.
    int budget = 16;
    for (std::uint32_t w = 0; w < 4 && budget > 0; ++w) {
        for (std::uint64_t m = fit[w]; m != 0 && budget > 0; m &= m - 1, --budget) {
            const std::uint32_t x = w * 64 + static_cast<std::uint32_t>(std::countr_zero(m));
            bool fits = true;
            for (const std::uint32_t d : offsets) {
                const std::uint32_t y = x ^ d;
                if ((bits[y / 64] >> (y % 64) & 1) == 0) {
                    fits = false;
                    break;
                }
            }
            if (fits) return static_cast<std::uint32_t>(first_unit) + x;
        }
    }
    if (budget > 0) return kDaacNone;  // every candidate was tested
    for (const std::uint32_t d : offsets) {
        const BlockBits moved = xor_permute(bits, d);
        std::uint64_t any = 0;
        for (std::uint32_t w = 0; w < 4; ++w) any |= fit[w] &= moved[w];
        if (any == 0) return kDaacNone;
    }
    for (std::uint32_t w = 0; w < 4; ++w)
        if (fit[w] != 0)
            return static_cast<std::uint32_t>(first_unit) + w * 64 +
                   static_cast<std::uint32_t>(std::countr_zero(fit[w]));
    return kDaacNone;
}

// The first base, as base_in_block, in the blocks from `from` on, 64 blocks at a time: for
// each unit x, the blocks where x and every x XOR d are free. Advances `by_set` over the blocks
// found to hold none. For searches that have already missed in a few blocks, where blocks
// full of holes that fit nothing would otherwise be tested one by one.
std::uint32_t base_in_groups(Layout& l, std::uint32_t from, std::uint32_t k,
                             std::span<const std::uint32_t> offsets, std::uint32_t& by_set) {
    const auto blocks = static_cast<std::uint32_t>(l.free_bits.size());
    const auto whole = static_cast<std::uint32_t>(l.units.size() / kBlock);
    const auto existing_in_last = static_cast<std::uint32_t>(l.units.size() % kBlock);
    for (std::uint32_t g = from / 64; g * 64 < blocks; ++g) {
        const std::uint32_t lo = std::max(from, g * 64);
        const std::uint32_t hi = std::min(blocks, g * 64 + 64);
        std::uint64_t eligible = 0;
        for (std::uint32_t b = lo; b < hi; ++b)
            if (l.free_count[b] >= k) eligible |= std::uint64_t{1} << (b % 64);
        // The partial last block offers only its existing units as bases.
        const std::uint64_t partial =
            whole < blocks && whole / 64 == g ? std::uint64_t{1} << (whole % 64) : 0;
        const std::array<std::uint64_t, kBlock>& bits = l.sliced[g];
        std::uint32_t best_x = kBlock, best_block = 0;
        for (std::uint32_t x = 0; x < kBlock && eligible != 0; ++x) {
            std::uint64_t m = bits[x] & eligible;
            if (x >= existing_in_last) m &= ~partial;
            for (const std::uint32_t d : offsets) {
                if (m == 0) break;
                m &= bits[x ^ d];
            }
            if (m == 0) continue;
            // Units are tried in ascending order: later ones matter only in earlier blocks.
            best_block = static_cast<std::uint32_t>(std::countr_zero(m));
            best_x = x;
            eligible &= (std::uint64_t{1} << best_block) - 1;
        }
        if (best_x < kBlock) {
            const std::uint32_t block = g * 64 + best_block;
            by_set = std::max(by_set, std::min(block, whole));
            return block * kBlock + best_x;
        }
        by_set = std::max(by_set, std::min(hi, whole));
    }
    return kDaacNone;
}

// The first free unit, in ascending order, whose base fits every child label.
bool search_base(Layout& l, const Labels& labels, std::uint32_t& base) {
    const std::uint32_t k = labels.count;
    const std::uint8_t first = labels.bytes[0];
    const auto blocks = static_cast<std::uint32_t>(l.free_bits.size());
    const std::uint32_t whole = static_cast<std::uint32_t>(l.units.size() / kBlock);

    std::uint32_t& by_count = l.count_cursor[k];
    while (by_count < whole && l.free_count[by_count] < k) ++by_count;

    std::array<std::uint32_t, 255> offsets;
    for (std::uint32_t i = 1; i < k; ++i) offsets[i - 1] = labels.bytes[i] ^ first;
    const std::span<const std::uint32_t> others(offsets.data(), k - 1);

    // Most searches end in the first blocks tried; the cursor of the offset set is looked up
    // only when a search has missed in a few.
    constexpr std::uint32_t kMissesBeforeCursor = 4;
    std::uint32_t misses = 0;
    for (std::uint32_t block = by_count; block < blocks; ++block) {
        if (l.free_count[block] >= k) {
            const std::uint32_t f = base_in_block(l, block, others);
            if (f != kDaacNone) {
                base = f ^ first;
                return true;
            }
        }
        if (k > 1 && ++misses == kMissesBeforeCursor) {
            BlockBits set{};
            for (const std::uint32_t d : others) set[d / 64] |= std::uint64_t{1} << (d % 64);
            std::uint32_t& by_set = l.set_cursor.try_emplace(set, 0).first->second;
            // The blocks from by_count to here have just failed.
            by_set = std::max(by_set, std::min(block + 1, whole));
            const std::uint32_t f =
                base_in_groups(l, std::max(by_set, block + 1), k, others, by_set);
            if (f == kDaacNone) return false;
            base = f ^ first;
            return true;
        }
    }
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
        grow_to(l, ((len + kBlock - 1) & ~std::uint64_t{kBlock - 1}) + kBlock);
        if (!search_base(l, labels, base))
            throw std::logic_error("Could not find valid base after extending");
    }
    l.units[unit].base = base;
    for (std::uint32_t i = 0; i < labels.count; ++i) {
        const std::uint32_t t = base ^ labels.bytes[i];
        if (t >= l.units.size()) grow_to(l, std::uint64_t{t} + 1);
        l.units[t].check = unit;
        take(l, t);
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
    l.free_bits.reserve(expected / kBlock + 1);
    l.units.push_back(DaacUnit{0, kDaacNone, 0, kDaacNone});
    l.units.push_back(DaacUnit{0, kDaacNone, 1, kDaacNone});
    l.free_bits.push_back(BlockBits{~std::uint64_t{3}, ~std::uint64_t{0}, ~std::uint64_t{0},
                                    ~std::uint64_t{0}});
    l.free_count.push_back(kBlock - 2);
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
