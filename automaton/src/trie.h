#pragma once

// The builder trie from which a DaacAutomaton is made. The sequence is always:
//   Trie t = trie_new();
//   trie_add(t, bytes, value);              // every pattern
//   build_failure_links(t, kind);           // or set_continuation_prefix(t, prefix)
//   DaacAutomaton a = daac_build(std::move(t));   // daac/build.h
// The same patterns added in the same order always give the same automaton, byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daac/daac.h"

namespace vorix {

// One node of the shaped trie. Nodes are numbered breadth first (the root is 0, then each
// level in ascending byte order of the paths), so the children of a node are the consecutive
// nodes first_child .. first_child + child_count - 1, in ascending label order, and taking the
// nodes in number order is the breadth-first visiting order.
struct TrieNode {
    std::uint32_t first_child = 0;
    std::uint32_t output = kDaacNone;  // index into the trie's patterns; kDaacNone for none
    std::uint32_t fail = 0;            // node number; kDaacNone is the dead link
    std::uint16_t child_count = 0;
    std::uint8_t label = 0;  // the byte from the parent
};

// A pattern waiting for the trie's shape: its bytes in Trie::pending_bytes, and its first eight
// bytes big-endian (zero beyond the end), which order most patterns without reading the bytes.
struct TriePending {
    std::uint64_t head = 0;
    std::uint32_t offset = 0;
    std::uint32_t len = 0;
    std::uint32_t index = 0;  // into the patterns
};

struct Trie {
    std::vector<DaacPattern> patterns;
    std::optional<std::uint32_t> continuation;  // node reached by the continuation prefix
    MatchKind match_kind = MatchKind::Standard;
    // trie_add only records the bytes; the nodes are made from all of them at once (sorted,
    // level by level), which is much cheaper than growing the trie one byte at a time.
    std::string pending_bytes;
    std::vector<TriePending> pending;  // sorted by trie_shape
    std::vector<TrieNode> nodes;  // made by trie_shape; node 0 is the root
    // Per pattern index, the node its bytes lead to (kDaacNone for a record that trie_add did
    // not add); made by trie_shape.
    std::vector<std::uint32_t> pattern_node;
    bool shaped = false;
};

Trie trie_new();

// Appends the pattern {value, len, no next} and marks the node its bytes lead to; a later
// pattern with the same bytes replaces the earlier one in that node. Patterns are expected to
// be non-empty (an empty one marks the root, which searches never report).
void trie_add(Trie& trie, std::string_view bytes, std::uint32_t value);

// Makes the nodes from the added patterns (once; the link builders and daac_build call it).
// Every link is the root until the links are built.
void trie_shape(Trie& trie);

// Sets the match kind and computes the failure links (and, for Standard, the output chains),
// breadth first. Continuation means set_continuation_prefix with "##".
void build_failure_links(Trie& trie, MatchKind kind);

// Makes a Continuation trie: the node spelled by `prefix` (when every byte of it exists)
// becomes the continuation state; every node with an output fails to it and it fails to the
// root. Without such a node there is no continuation and only plain failure links.
void set_continuation_prefix(Trie& trie, std::string_view prefix);

}  // namespace vorix
