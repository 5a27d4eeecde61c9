#pragma once

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "encoder/simple.h"
#include "tokenizer/tokenizer.h"

namespace vorix::testing {

// Entries with dense ids from a list of token strings.
inline std::vector<VocabEntry> entries_of(const std::vector<std::string>& tokens) {
    std::vector<VocabEntry> entries;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        entries.push_back({static_cast<TokenId>(i), tokens[i], 0.0f});
    return entries;
}

inline TokenId id_of(const std::vector<std::string>& tokens, const std::string& token) {
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i] == token) return static_cast<TokenId>(i);
    return kNoToken;
}

// Merges given by token text: {"a", "b"} merges the tokens "a" and "b".
inline std::vector<MergePair> merges_of(
    const std::vector<std::string>& tokens,
    const std::vector<std::pair<std::string, std::string>>& merges) {
    std::vector<MergePair> out;
    for (const auto& [l, r] : merges) out.emplace_back(id_of(tokens, l), id_of(tokens, r));
    return out;
}

// A tokenizer assembled in memory: Identity normalizer, no pre-tokenizer, no post-processor,
// Simple BPE.
inline Tokenizer simple_tokenizer(const std::vector<std::string>& tokens,
                                  const std::vector<std::pair<std::string, std::string>>& merges) {
    auto [encoder, table] = simple_encoder_from_json(entries_of(tokens), merges_of(tokens, merges),
                                                     256);
    Tokenizer t;
    t.encoder.model = std::move(encoder);
    t.decoder_vocab = *decoder_vocab_from_tokens(std::move(table), DecodeMode::Concat);
    t.pre_tokenizer_kind = PreTokenizerKind::None;
    t.normalizer_kind = NormalizerKind::Identity;
    return t;
}

// Every byte value as its own token (ids 0-255), then the given tokens.
inline std::vector<std::string> byte_level_tokens(const std::vector<std::string>& extra) {
    std::vector<std::string> tokens;
    for (int b = 0; b < 256; ++b) tokens.emplace_back(1, static_cast<char>(b));
    tokens.insert(tokens.end(), extra.begin(), extra.end());
    return tokens;
}

// A fresh folder under /tmp, removed with everything in it at the end of the scope.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char name[] = "/tmp/vorix_test_XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path),
                                                      std::filesystem::directory_iterator()));
    }
};

}  // namespace vorix::testing
