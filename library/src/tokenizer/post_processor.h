#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "common/token_id.h"

namespace vorix {

struct NoPostProcessor {};

struct ClsSep {
    TokenId cls = 0;
    TokenId sep = 0;
};

struct Bos {
    TokenId bos = 0;
};

struct Template {
    std::vector<TokenId> single_prefix;
    std::vector<TokenId> single_suffix;
    std::vector<TokenId> pair_first_prefix;
    std::vector<TokenId> pair_first_suffix;
    std::vector<TokenId> pair_second_prefix;
    std::vector<TokenId> pair_second_suffix;
};

// Variant index = the binary tokenizer file's post-processor type (0 None ... 3 Template).
using PostProcessor = std::variant<NoPostProcessor, ClsSep, Bos, Template>;

std::vector<TokenId> post_process_single(const PostProcessor& pp, std::vector<TokenId> ids);
// The same on `ids` itself.
void post_process_single_in_place(const PostProcessor& pp, std::vector<TokenId>& ids);

// Returns (ids, type ids).
std::pair<std::vector<TokenId>, std::vector<std::uint8_t>> post_process_pair(
    const PostProcessor& pp, const std::vector<TokenId>& first, const std::vector<TokenId>& second);

std::uint64_t num_special_tokens_to_add(const PostProcessor& pp, bool is_pair);

// How many of a single sequence's special tokens go before its ids.
std::uint64_t single_prefix_length(const PostProcessor& pp);

bool is_special_id(const PostProcessor& pp, TokenId id);

}  // namespace vorix
