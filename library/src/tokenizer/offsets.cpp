#include <algorithm>
#include <span>
#include <type_traits>
#include <variant>

#include "tokenizer/finishing.h"
#include "common/parallel.h"
#include "common/utf8.h"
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

std::string_view stored_bytes(const DecoderVocab& vocab, TokenId id) {
    return id < vocab_size(vocab) ? token_view(vocab, id) : std::string_view();
}

// Appends the offsets of ids[from, to) walking from `p` by each token's stored length; returns
// where the walk ends.
std::uint64_t append_offsets(const DecoderVocab& vocab, const std::vector<TokenId>& ids,
                             std::size_t from, std::size_t to, std::uint64_t p,
                             std::vector<Offset>& offsets) {
    for (std::size_t i = from; i < to; ++i) {
        const std::uint64_t end = p + token_length(vocab, ids[i]);
        offsets.emplace_back(p, end);
        p = end;
    }
    return p;
}

// The offsets of ids[from..] (offsets[i] belongs to ids[i]) for a piece at `base` whose tokens'
// stored lengths add up to `stored_total`, not to its size. Short: the model dropped text that
// no token covers (a byte or, `by_char`, a character without any token), and may have merged
// across it. Each token's bytes are then found in order from where the last one ended, skipping
// no more than the dropped bytes in all; a token covers from its first byte to its last. Long: a
// token stores more than it covered (only a damaged file holds one). Where a token is not
// found, the rest walk by their stored lengths. No offset leaves the piece.
void align_to_piece(const DecoderVocab& vocab, const std::vector<TokenId>& ids, std::size_t from,
                    std::string_view piece, std::uint64_t base, std::uint64_t stored_total,
                    bool by_char, std::vector<Offset>& offsets) {
    const std::size_t n = piece.size();
    std::size_t slack = stored_total < n ? static_cast<std::size_t>(n - stored_total) : 0;
    std::size_t q = 0;
    auto unit_at = [&](std::string_view s, std::size_t k) {
        return by_char ? std::min(utf8_char_length(static_cast<unsigned char>(s[k])), s.size() - k)
                       : std::size_t{1};
    };
    for (std::size_t i = from; i < ids.size(); ++i) {
        const std::string_view token = stored_bytes(vocab, ids[i]);
        std::size_t at = q, start = q, skipped = 0;
        bool found = slack > 0;
        for (std::size_t k = 0; found && k < token.size();) {
            const std::string_view unit = token.substr(k, unit_at(token, k));
            while (at < n && piece.substr(at, unit.size()) != unit) {
                const std::size_t step = unit_at(piece, at);
                if (skipped + step > slack) break;
                at += step;
                skipped += step;
            }
            found = at < n && piece.substr(at, unit.size()) == unit;
            if (k == 0) start = at;
            at += unit.size();
            k += unit.size();
        }
        if (found) {
            slack -= skipped;
            offsets[i] = Offset{base + start, base + at};
            q = at;
            continue;
        }
        slack = 0;
        const std::size_t length = std::min(token.size(), n - q);
        offsets[i] = Offset{base + q, base + q + length};
        q += length;
    }
}

// Cuts offsets[from..] back to `end` where they pass it.
void keep_before(std::vector<Offset>& offsets, std::size_t from, std::uint64_t end) {
    for (std::size_t i = from; i < offsets.size(); ++i)
        offsets[i] = Offset{std::min(offsets[i].first, end), std::min(offsets[i].second, end)};
}

// Unigram's list of the ids that cover other bytes than they store, reused across pieces.
struct PieceScratch {
    std::vector<UnigramSpan> inexact;
};

// Appends the ids and offsets of `piece`, which starts at `p` in the normalized text. Every
// token's offsets cover the bytes of the text it stands for, which need not be the bytes it
// stores: the unknown id covers the characters it replaced, a WordPiece continuation token its
// bytes without the prefix, a lone WordPiece id (a whole word or the unknown id) the whole piece.
template <class Model>
void encode_piece_with_offsets(const Model& model, const DecoderVocab& vocab,
                               std::string_view piece, std::uint64_t p, IdsWithOffsets& out,
                               PieceScratch& scratch) {
    std::vector<TokenId>& ids = out.ids;
    std::vector<Offset>& offsets = out.offsets;
    const std::size_t from = ids.size();
    const std::uint64_t end = p + piece.size();
    if constexpr (std::is_same_v<Model, UnigramEncoder>) {
        scratch.inexact.clear();
        encode_unigram_spans_into(model, piece, ids, scratch.inexact);
        std::size_t i = from;
        for (const UnigramSpan& span : scratch.inexact) {
            p = append_offsets(vocab, ids, i, from + span.index, p, offsets);
            offsets.emplace_back(p, p + span.covered);
            p += span.covered;
            i = from + span.index + 1;
        }
        p = append_offsets(vocab, ids, i, ids.size(), p, offsets);
        if (p > end) keep_before(offsets, from, end);  // only a damaged file's lattice
    } else if constexpr (std::is_same_v<Model, WordPieceEncoder>) {
        encode_wordpiece_into(model, piece, ids);
        if (ids.size() - from == 1) {
            offsets.emplace_back(p, end);
            return;
        }
        const std::uint64_t prefix = model.continuing_subword_prefix.size();
        for (std::size_t i = from; i < ids.size(); ++i) {
            const std::uint64_t stored = token_length(vocab, ids[i]);
            const std::uint64_t covered = i == from ? stored : stored - std::min(stored, prefix);
            offsets.emplace_back(p, p + covered);
            p += covered;
        }
        if (p > end) keep_before(offsets, from, end);
    } else {
        encode_model_piece_into(model, piece, ids);
        const std::uint64_t reached = append_offsets(vocab, ids, from, ids.size(), p, offsets);
        if (reached != end)
            align_to_piece(vocab, ids, from, piece, p, reached - p,
                           std::is_same_v<Model, SentencePieceEncoder>, offsets);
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
    PieceScratch scratch;
    std::visit(
        [&](const auto& model) {
            for (const PieceWithOffset& p : pieces)
                encode_piece_with_offsets(model, vocab, p.piece, p.offset, out, scratch);
        },
        encoder.model);
    return out;
}

IdsWithOffsets encode_normalized_with_offsets(const Tokenizer& tokenizer,
                                              std::string_view normalized) {
    if (tokenizer.pre_tokenizer_kind == PreTokenizerKind::None) {
        const PieceWithOffset whole{normalized, 0};
        return encode_pieces_with_offsets(std::span(&whole, 1), tokenizer.encoder,
                                          tokenizer.decoder_vocab);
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
    IdsWithOffsets out;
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
