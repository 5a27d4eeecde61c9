/*
 * Maps an Encoder to its EncoderKind and sends one piece to the encode function of the model the
 * variant holds, both by one std::visit over the model.
 */
#include "encoder/encoder.h"

#include <type_traits>

namespace vorix {

namespace {
// The assert depends on T, so it fires only when a variant alternative reaches the last branch,
// not on every build.
template <class>
inline constexpr bool kAlwaysFalse = false;
}  // namespace

EncoderKind encoder_kind(const Encoder& encoder) {
    return std::visit(
        [](const auto& model) {
            using T = std::decay_t<decltype(model)>;
            if constexpr (std::is_same_v<T, SimpleEncoder>) return EncoderKind::Simple;
            else if constexpr (std::is_same_v<T, SentencePieceEncoder>)
                return EncoderKind::SentencePiece;
            else if constexpr (std::is_same_v<T, BacktrackingEncoder>)
                return EncoderKind::Backtracking;
            else if constexpr (std::is_same_v<T, UnigramEncoder>) return EncoderKind::Unigram;
            else if constexpr (std::is_same_v<T, WordPieceEncoder>) return EncoderKind::WordPiece;
            else static_assert(kAlwaysFalse<T>, "encoder without a kind");
        },
        encoder.model);
}

void encode_piece_into(const Encoder& encoder, std::string_view piece, std::vector<TokenId>& out) {
    // Each call visits again; loops over many pieces visit once and call encode_model_piece_into
    // themselves.
    std::visit([&](const auto& model) { encode_model_piece_into(model, piece, out); },
               encoder.model);
}

}  // namespace vorix
