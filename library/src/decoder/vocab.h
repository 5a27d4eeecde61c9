#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/token_id.h"

namespace vorix {

// How decode joins tokens; follows the encoder, not stored in files.
enum class DecodeMode : std::uint32_t { Concat = 0, WordPieceJoin = 1, MetaspaceJoin = 2 };

// Every token's bytes in id order: token i is token_bytes[offsets[i], offsets[i+1]).
struct DecoderVocab {
    std::string token_bytes;
    std::vector<std::uint32_t> token_offsets{0};
    DecodeMode decode_mode = DecodeMode::Concat;
};

inline std::size_t vocab_size(const DecoderVocab& vocab) {
    return vocab.token_offsets.empty() ? 0 : vocab.token_offsets.size() - 1;
}

// The bytes of `id`; requires id < vocab_size.
inline std::string_view token_view(const DecoderVocab& vocab, TokenId id) {
    const std::uint32_t start = vocab.token_offsets[id];
    return std::string_view(vocab.token_bytes).substr(start, vocab.token_offsets[id + 1] - start);
}

// Consumes the decode table. Returns nullopt when the tokens together exceed what u32 offsets
// can address.
std::optional<DecoderVocab> decoder_vocab_from_tokens(std::vector<std::string> tokens,
                                                      DecodeMode mode);

// All ids' bytes joined, on threads from 50,000 ids. Ids outside the vocabulary are skipped.
std::string decoder_vocab_decode_bytes(const DecoderVocab& vocab, std::span<const TokenId> ids);

// The same, then one UTF-8 check of the whole result (decode mode 0).
std::optional<std::string> decoder_vocab_decode(const DecoderVocab& vocab,
                                                std::span<const TokenId> ids);

inline constexpr std::size_t kParallelDecodeThreshold = 50000;

}  // namespace vorix
