/*
 * Resolves a repository id, compared without regard to ASCII case, to the repository name stored
 * with it in a fixed alias table. The table is a sorted constexpr array, and two compile-time
 * assertions keep its keys sorted and unique. Because of that, resolve_model_alias can fold the id
 * to lowercase and binary-search it. model_aliases exposes the same table for listing.
 */
#include "hub/alias_table.h"

#include <algorithm>
#include <array>
#include <string>

namespace vorix {

namespace {

// Sorted by key, so that a lookup is a binary search.
constexpr std::array<ModelAlias, 60> kAliases = {{
    {"alibaba-nlp/gte-qwen2-7b-instruct", "gte-Qwen2-7B-instruct"},
    {"answerdotai/modernbert-base", "ModernBERT-base"},
    {"baai/bge-base-en-v1.5", "bge-base-en-v1.5"},
    {"baai/bge-en-icl", "bge-en-icl"},
    {"baai/bge-large-en-v1.5", "bge-large-en-v1.5"},
    {"baai/bge-small-en-v1.5", "bge-small-en-v1.5"},
    {"bert-base-uncased", "bert-base-uncased"},
    {"codellama/codellama-7b-hf", "CodeLlama-7b-hf"},
    {"cohere/cohere-embed-english-light-v3.0", "Cohere-embed-english-light-v3.0"},
    {"cohere/cohere-embed-english-v3.0", "Cohere-embed-english-v3.0"},
    {"cohere/cohere-embed-multilingual-light-v3.0", "Cohere-embed-multilingual-light-v3.0"},
    {"cohere/cohere-embed-multilingual-v3.0", "Cohere-embed-multilingual-v3.0"},
    {"cross-encoder/ms-marco-minilm-l-4-v2", "ms-marco-MiniLM-L-4-v2"},
    {"cross-encoder/ms-marco-minilm-l-6-v2", "ms-marco-MiniLM-L-6-v2"},
    {"facebookai/roberta-base", "roberta-base"},
    {"facebookai/xlm-roberta-base", "xlm-roberta-base"},
    {"google-t5/t5-base", "t5-base"},
    {"intfloat/e5-base-v2", "e5-base-v2"},
    {"intfloat/e5-large-v2", "e5-large-v2"},
    {"intfloat/e5-small-v2", "e5-small-v2"},
    {"jinaai/jina-embeddings-v2-base-code", "jina-embeddings-v2-base-code"},
    {"jinaai/jina-embeddings-v2-base-en", "jina-embeddings-v2-base-en"},
    {"jinaai/jina-embeddings-v3", "jina-embeddings-v3"},
    {"jinaai/jina-embeddings-v4", "jina-embeddings-v4"},
    {"meta-llama/llama-3.2-1b", "Llama-3.2-1B"},
    {"meta-llama/llama-4-scout-17b-16e", "Llama-4-Scout-17B-16E"},
    {"microsoft/phi-2", "phi-2"},
    {"microsoft/phi-3-mini-4k-instruct", "Phi-3-mini-4k-instruct"},
    {"mistralai/mistral-7b-v0.1", "Mistral-7B-v0.1"},
    {"mistralai/mistral-nemo-base-2407", "Mistral-Nemo-Base-2407"},
    {"mistralai/mixtral-8x7b-v0.1", "Mixtral-8x7B-v0.1"},
    {"mixedbread-ai/deepset-mxbai-embed-de-large-v1", "deepset-mxbai-embed-de-large-v1"},
    {"mixedbread-ai/mxbai-embed-2d-large-v1", "mxbai-embed-2d-large-v1"},
    {"mixedbread-ai/mxbai-embed-large-v1", "mxbai-embed-large-v1"},
    {"mixedbread-ai/mxbai-embed-xsmall-v1", "mxbai-embed-xsmall-v1"},
    {"nomic-ai/nomic-embed-text-v1", "nomic-embed-text-v1"},
    {"openai-community/gpt2", "gpt2"},
    {"qwen/qwen2-7b", "Qwen2-7B"},
    {"qwen/qwen3-embedding-0.6b", "Qwen3-Embedding-0.6B"},
    {"qwen/qwen3-embedding-4b", "Qwen3-Embedding-4B"},
    {"qwen/qwen3-embedding-8b", "Qwen3-Embedding-8B"},
    {"sentence-transformers/all-minilm-l12-v2", "all-MiniLM-L12-v2"},
    {"sentence-transformers/all-minilm-l6-v2", "all-MiniLM-L6-v2"},
    {"sentence-transformers/all-mpnet-base-v2", "all-mpnet-base-v2"},
    {"thenlper/gte-base", "gte-base"},
    {"thenlper/gte-large", "gte-large"},
    {"thenlper/gte-small", "gte-small"},
    {"voyageai/voyage-3", "voyage-3"},
    {"voyageai/voyage-3-large", "voyage-3-large"},
    {"voyageai/voyage-3-lite", "voyage-3-lite"},
    {"voyageai/voyage-3.5", "voyage-3.5"},
    {"voyageai/voyage-3.5-lite", "voyage-3.5-lite"},
    {"voyageai/voyage-code-2", "voyage-code-2"},
    {"voyageai/voyage-code-3", "voyage-code-3"},
    {"voyageai/voyage-finance-2", "voyage-finance-2"},
    {"voyageai/voyage-law-2", "voyage-law-2"},
    {"voyageai/voyage-multilingual-2", "voyage-multilingual-2"},
    {"voyageai/voyage-multimodal-3", "voyage-multimodal-3"},
    {"xenova/gpt-4", "cl100k"},
    {"xenova/gpt-4o", "o200k"},
}};

// Adding an entry out of key order stops the build, rather than quietly breaking the binary search
// in resolve_model_alias.
static_assert(std::ranges::is_sorted(kAliases, {}, &ModelAlias::key));
// Duplicate keys are rejected too; with two equal keys, lower_bound would only ever reach the
// first of them.
static_assert(std::ranges::adjacent_find(kAliases, {}, &ModelAlias::key) == kAliases.end());

}  // namespace

// The span views the static table, so it stays valid for the whole program and lists the entries
// in key order.
std::span<const ModelAlias> model_aliases() { return kAliases; }

std::optional<std::string_view> resolve_model_alias(std::string_view repo_id) {
    // An empty id returns nothing at once, without building the folded copy.
    if (repo_id.empty()) return std::nullopt;
    // Only ASCII A-Z are folded, so "Org/Model-X" becomes "org/model-x". Other bytes are compared
    // as they are, which means every key must be written in lowercase to ever match.
    std::string folded(repo_id);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto it = std::ranges::lower_bound(kAliases, std::string_view(folded), {},
                                             &ModelAlias::key);
    // lower_bound gives the first key not below the folded id. Anything other than an exact match,
    // such as a prefix of a longer key, means the id is not in the table.
    if (it == kAliases.end() || it->key != folded) return std::nullopt;
    // The returned view points into the static table, not into `folded`, so it outlives this call.
    return it->repository;
}

}  // namespace vorix
