#pragma once

#include "hf/json.h"
#include "normalizer/normalizer.h"

namespace vorix {

// The normalizer kind of a tokenizer.json, from its "normalizer" and two facts about its
// "pre_tokenizer". Never fails: anything unrecognised gets the fallback kind.
NormalizerKind classify_normalizer(const JsonValue& root);

// "pre_tokenizer" is a Metaspace step, or holds one among its "pretokenizers" (one level deep).
bool has_metaspace(const JsonValue& root);

// Tests over the elements of a "Sequence" normalizer; each is true when one element matches.
bool has_lowercase(const JsonValue& normalizers);
bool has_precompiled(const JsonValue& normalizers);
bool has_prepend_metaspace(const JsonValue& normalizers);
bool has_replace_space_metaspace(const JsonValue& normalizers);

}  // namespace vorix
