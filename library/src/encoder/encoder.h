#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/token_id.h"
#include "encoder/backtracking.h"
#include "encoder/sentencepiece.h"
#include "encoder/simple.h"
#include "encoder/unigram.h"
#include "encoder/wordpiece.h"

namespace vorix {

// Also the binary tokenizer file's encoder type.
enum class EncoderKind : std::uint8_t {
    Backtracking = 0,
    Simple = 1,
    WordPiece = 2,
    SentencePiece = 3,
    Unigram = 4,
};

// The vocabulary model. Built once, then only read: any number of threads may encode with it.
// Each encoder joins the variant when it is built.
struct Encoder {
    std::variant<SimpleEncoder, SentencePieceEncoder, BacktrackingEncoder, WordPieceEncoder,
                 UnigramEncoder>
        model;
};

EncoderKind encoder_kind(const Encoder& encoder);

// Appends the ids of one pre-tokenized piece to `out` with the model of one variant: for loops
// over many pieces, which choose the variant once (`std::visit`) and call this for each piece.
template <class Model>
inline void encode_model_piece_into(const Model& model, std::string_view piece,
                                    std::vector<TokenId>& out) {
    if constexpr (std::is_same_v<Model, SimpleEncoder>) encode_simple_into(model, piece, out);
    else if constexpr (std::is_same_v<Model, SentencePieceEncoder>)
        encode_sentencepiece_into(model, piece, out);
    else if constexpr (std::is_same_v<Model, BacktrackingEncoder>)
        encode_backtracking_piece_into(model, piece, out);
    else if constexpr (std::is_same_v<Model, UnigramEncoder>)
        encode_unigram_into(model, piece, out);
    else if constexpr (std::is_same_v<Model, WordPieceEncoder>)
        encode_wordpiece_into(model, piece, out);
    else static_assert(sizeof(Model) == 0, "encoder without an encode");
}

// Appends the ids of one pre-tokenized piece to `out`; never fails.
void encode_piece_into(const Encoder& encoder, std::string_view piece, std::vector<TokenId>& out);

inline std::vector<TokenId> encode_piece(const Encoder& encoder, std::string_view piece) {
    std::vector<TokenId> ids;
    encode_piece_into(encoder, piece, ids);
    return ids;
}

}  // namespace vorix
