#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vorix {

// The organisation that keeps ready-made tokenizer.tkz files for popular repositories.
inline constexpr std::string_view kAliasOrganisation = "vorixers";

struct ModelAlias {
    std::string_view key;         // a Hub repository id in lower case
    std::string_view repository;  // the repository's name under kAliasOrganisation
};

// The built-in table, sorted by key.
std::span<const ModelAlias> model_aliases();

// The name of the repository under kAliasOrganisation that holds a tokenizer.tkz for `repo_id`.
// Only ASCII capitals are folded; the rest of the id must match a key exactly.
std::optional<std::string_view> resolve_model_alias(std::string_view repo_id);

}  // namespace vorix
