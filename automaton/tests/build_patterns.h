#pragma once

#include <string>
#include <vector>

#include "daac/build.h"
#include "trie.h"

namespace vorix::testing {

// An automaton of `patterns` for `kind`; pattern i has the value i.
inline DaacAutomaton build(const std::vector<std::string>& patterns, MatchKind kind) {
    Trie t = trie_new();
    for (std::size_t i = 0; i < patterns.size(); ++i)
        trie_add(t, patterns[i], static_cast<std::uint32_t>(i));
    build_failure_links(t, kind);
    return daac_build(std::move(t));
}

}  // namespace vorix::testing
