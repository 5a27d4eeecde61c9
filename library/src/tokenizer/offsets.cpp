#include <algorithm>

#include "tokenizer/finishing.h"
#include "common/parallel.h"
#include "tokenizer/tokenizer.h"

namespace vorix {

namespace {

struct PieceWithOffset {
    std::string_view piece;
    std::uint64_t offset = 0;
};

struct IdsWithOffsets {
    std::vector<TokenId> ids;
    std::vector<Offset> offsets;
};

// Byte length of a token as stored; 0 for an id outside the vocabulary.
std::uint64_t token_length(const DecoderVocab& vocab, TokenId id) {
    if (id >= vocab_size(vocab)) return 0;
    return vocab.token_offsets[id + 1] - vocab.token_offsets[id];
}

// Appends the offsets of ids[from..] walking from `p` by each token's stored length.
void append_offsets(const DecoderVocab& vocab, const std::vector<TokenId>& ids, std::size_t from,
                    std::uint64_t p, std::vector<Offset>& offsets) {
    for (std::size_t i = from; i < ids.size(); ++i) {
        const std::uint64_t end = p + token_length(vocab, ids[i]);
        offsets.emplace_back(p, end);
        p = end;
    }
}

// Appends the offsets of ids[from..], the ids of `piece` at `p`. A WordPiece token covers the
// bytes it matched, not the bytes it stores: a lone id (a whole-word token or the unknown id)
// the whole piece, a later token its bytes without the continuation prefix.
void append_piece_offsets(const Encoder& encoder, const DecoderVocab& vocab,
                          const std::vector<TokenId>& ids, std::size_t from, std::string_view piece,
                          std::uint64_t p, std::vector<Offset>& offsets) {
    const auto* wordpiece = std::get_if<WordPieceEncoder>(&encoder.model);
    if (wordpiece == nullptr) return append_offsets(vocab, ids, from, p, offsets);
    if (ids.size() - from == 1) {
        offsets.emplace_back(p, p + piece.size());
        return;
    }
    const std::uint64_t prefix = wordpiece->continuing_subword_prefix.size();
    for (std::size_t i = from; i < ids.size(); ++i) {
        const std::uint64_t stored = token_length(vocab, ids[i]);
        const std::uint64_t covered = i == from ? stored : stored - std::min(stored, prefix);
        offsets.emplace_back(p, p + covered);
        p += covered;
    }
}

std::vector<PieceWithOffset> collect_pieces_with_offsets(const Tokenizer& tokenizer,
                                                         std::string_view normalized) {
    std::vector<PieceWithOffset> pieces;
    PreTokenIter iter =
        make_pre_token_iter(tokenizer.pre_tokenizer_kind, normalized, tokenizer.regex.get());
    std::string_view piece;
    while (next_piece(iter, piece))
        pieces.push_back({piece, static_cast<std::uint64_t>(piece.data() - normalized.data())});
    return pieces;
}

IdsWithOffsets encode_pieces_with_offsets(std::span<const PieceWithOffset> pieces,
                                          const Encoder& encoder, const DecoderVocab& vocab) {
    IdsWithOffsets out;
    for (const PieceWithOffset& p : pieces) {
        const std::size_t before = out.ids.size();
        encode_piece_into(encoder, p.piece, out.ids);
        append_piece_offsets(encoder, vocab, out.ids, before, p.piece, p.offset, out.offsets);
    }
    return out;
}

IdsWithOffsets encode_normalized_with_offsets(const Tokenizer& tokenizer,
                                              std::string_view normalized) {
    IdsWithOffsets out;
    if (tokenizer.pre_tokenizer_kind == PreTokenizerKind::None) {
        encode_piece_into(tokenizer.encoder, normalized, out.ids);
        append_piece_offsets(tokenizer.encoder, tokenizer.decoder_vocab, out.ids, 0, normalized, 0,
                             out.offsets);
        return out;
    }
    const std::vector<PieceWithOffset> pieces = collect_pieces_with_offsets(tokenizer, normalized);
    const std::uint64_t t = thread_count();
    const std::size_t m = pieces.size();
    if (!(m / 2 > t && normalized.size() >= 10000))
        return encode_pieces_with_offsets(pieces, tokenizer.encoder, tokenizer.decoder_vocab);
    // Whole pieces per thread, so the result is that of the calling thread alone.
    const std::size_t c = chunk_size_for(m, t);
    const std::size_t runs = (m + c - 1) / c;
    std::vector<IdsWithOffsets> parts = run_scoped<IdsWithOffsets>(runs, [&](std::size_t r) {
        return encode_pieces_with_offsets(
            std::span<const PieceWithOffset>(pieces).subspan(r * c, std::min(c, m - r * c)),
            tokenizer.encoder, tokenizer.decoder_vocab);
    });
    std::size_t total = 0;
    for (const auto& p : parts) total += p.ids.size();
    out.ids.reserve(total);
    out.offsets.reserve(total);
    for (const auto& p : parts) {
        out.ids.insert(out.ids.end(), p.ids.begin(), p.ids.end());
        out.offsets.insert(out.offsets.end(), p.offsets.begin(), p.offsets.end());
    }
    return out;
}

}  // namespace

Encoding encode_with_offsets(const Tokenizer& tokenizer, std::string_view text,
                             bool add_special_tokens) {
    IdsWithOffsets r;
    {
        const NormalizedText normalized = apply_normalizer(tokenizer.normalizer_kind, text);
        r = encode_normalized_with_offsets(tokenizer, normalized.view());
    }
    if (tokenizer.truncation) {
        const std::uint64_t target =
            truncation_target(tokenizer.truncation->max_length,
                              special_tokens_for(tokenizer, false, add_special_tokens));
        if (r.ids.size() > target) {
            const auto keep = static_cast<std::size_t>(target);
            if (tokenizer.truncation->direction == Direction::Right) {
                r.ids.resize(keep);
                r.offsets.resize(keep);
            } else {
                const auto drop = static_cast<std::ptrdiff_t>(r.ids.size() - keep);
                r.ids.erase(r.ids.begin(), r.ids.begin() + drop);
                r.offsets.erase(r.offsets.begin(), r.offsets.begin() + drop);
            }
        }
    }
    if (add_special_tokens) {
        // Special tokens are placed by position: (0, 0) before and after the text's offsets, so
        // a text token whose id equals a special id keeps its own offset.
        const std::size_t text_count = r.ids.size();
        r.ids = post_process_single(tokenizer.post_processor, std::move(r.ids));
        const auto prefix = static_cast<std::size_t>(single_prefix_length(tokenizer.post_processor));
        std::vector<Offset> offsets;
        offsets.reserve(r.ids.size());
        offsets.insert(offsets.end(), prefix, Offset{0, 0});
        offsets.insert(offsets.end(), r.offsets.begin(), r.offsets.end());
        offsets.insert(offsets.end(), r.ids.size() - prefix - text_count, Offset{0, 0});
        r.offsets = std::move(offsets);
    }
    Encoding encoding = encoding_from_ids_and_offsets(std::move(r.ids), std::move(r.offsets));
    pad_single(tokenizer, encoding);
    return encoding;
}

}  // namespace vorix
