#include <algorithm>

#include "common/utf8.h"
#include "normalizer/normalizer.h"
#include "tokenizer/tokenizer.h"

namespace vorix {

namespace {

// Modes 1 and 2: special ids skipped; the joined result checked for UTF-8 once, since a
// character may lie across byte-fallback tokens. Mode 2 drops one leading space only where the
// encoding put a marker in front of the text; a tokenizer that only replaces spaces gets back
// every space, so that ids decoded one at a time keep their word breaks.
std::optional<std::string> decode_joined(const Tokenizer& tokenizer,
                                         std::span<const TokenId> ids) {
    const bool wordpiece = tokenizer.decoder_vocab.decode_mode == DecodeMode::WordPieceJoin;
    std::string out;
    for (TokenId id : ids) {
        if (is_special_id(tokenizer.post_processor, id)) continue;
        const std::optional<std::string_view> bytes = token_bytes(tokenizer, id);
        if (!bytes) continue;
        const std::string_view token = *bytes;
        if (wordpiece) {
            if (token.size() >= 2 && token.starts_with("##")) {
                out.append(token.substr(2));
            } else {
                if (!out.empty()) out.push_back(' ');
                out.append(token);
            }
            continue;
        }
        // "▁" (E2 96 81) stands for a space.
        std::size_t pos = 0;
        while (pos < token.size()) {
            const std::size_t hit = token.find("\xE2\x96\x81", pos);
            if (hit == std::string_view::npos) {
                out.append(token.substr(pos));
                break;
            }
            out.append(token.substr(pos, hit - pos));
            out.push_back(' ');
            pos = hit + 3;
        }
    }
    if (!wordpiece && prepends_marker(tokenizer.normalizer_kind) && !out.empty() &&
        out.front() == ' ')
        out.erase(0, 1);
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
}

bool holds_added_beyond_vocab(const Tokenizer& tokenizer, std::span<const TokenId> ids) {
    if (tokenizer.added_beyond_vocab.empty()) return false;
    const std::size_t n = vocab_size(tokenizer.decoder_vocab);
    return std::ranges::any_of(ids, [n](TokenId id) { return id >= n; });
}

// Mode 0's bytes with added tokens past the vocabulary: the runs of vocabulary ids between them
// joined as usual.
std::string concat_with_added(const Tokenizer& tokenizer, std::span<const TokenId> ids) {
    const std::size_t n = vocab_size(tokenizer.decoder_vocab);
    std::string out;
    std::size_t run = 0;
    for (std::size_t i = 0; i <= ids.size(); ++i) {
        if (i < ids.size() && ids[i] < n) continue;
        if (i > run)
            out.append(
                decoder_vocab_decode_bytes(tokenizer.decoder_vocab, ids.subspan(run, i - run)));
        if (i < ids.size())
            if (const std::string* added = added_token_beyond_vocab(tokenizer, ids[i]))
                out.append(*added);
        run = i + 1;
    }
    return out;
}

}  // namespace

std::optional<std::string> decode(const Tokenizer& tokenizer, std::span<const TokenId> ids) {
    if (tokenizer.decoder_vocab.decode_mode != DecodeMode::Concat)
        return decode_joined(tokenizer, ids);
    if (!holds_added_beyond_vocab(tokenizer, ids))
        return decoder_vocab_decode(tokenizer.decoder_vocab, ids);
    std::string out = concat_with_added(tokenizer, ids);
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
}

std::string decode_bytes(const Tokenizer& tokenizer, std::span<const TokenId> ids) {
    if (!holds_added_beyond_vocab(tokenizer, ids))
        return decoder_vocab_decode_bytes(tokenizer.decoder_vocab, ids);
    return concat_with_added(tokenizer, ids);
}

}  // namespace vorix
