#pragma once

#include <string>
#include <string_view>

#include "absl/container/flat_hash_map.h"
#include "absl/hash/hash.h"
#include "absl/strings/string_view.h"

namespace vorix {

// absl's hash is fast, non-cryptographic and seeded per process, so no result may depend on
// iteration order.
template <class K, class V>
using HashMap = absl::flat_hash_map<K, V>;

// Byte-string keys looked up by std::string_view without a copy (this absl build has a
// string_view type of its own, so the transparency is spelled out here).
struct BytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
        return absl::Hash<absl::string_view>{}(absl::string_view(s.data(), s.size()));
    }
};

struct BytesEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

template <class V>
using BytesMap = absl::flat_hash_map<std::string, V, BytesHash, BytesEq>;

}  // namespace vorix
