#pragma once

// The builder trie from which a DaacAutomaton is made. The sequence is always:
//   Trie t = trie_new();
//   trie_add(t, bytes, value);              // every pattern
//   build_failure_links(t, kind);           // or set_continuation_prefix(t, prefix)
//   DaacAutomaton a = daac_build(std::move(t));   // daac/build.h
// The same patterns added in the same order always give the same automaton, byte for byte.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "daac/daac.h"

namespace vorix {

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

Trie trie_new();

// Appends the pattern {value, len, no next} and marks the node its bytes lead to; a later
// pattern with the same bytes replaces the earlier one in that node. Patterns are expected to
// be non-empty (an empty one marks the root, which searches never report).
void trie_add(Trie& trie, std::string_view bytes, std::uint32_t value);

// Sets the match kind and computes the failure links (and, for Standard, the output chains),
// breadth first. Continuation means set_continuation_prefix with "##".
void build_failure_links(Trie& trie, MatchKind kind);

// Makes a Continuation trie: the node spelled by `prefix` (when every byte of it exists)
// becomes the continuation state; every node with an output fails to it and it fails to the
// root. Without such a node there is no continuation and only plain failure links.
void set_continuation_prefix(Trie& trie, std::string_view prefix);

}  // namespace vorix
