#include "common/utf8.h"
#include "tokenizer/tokenizer.h"

namespace vorix {

namespace {

// Modes 1 and 2: special ids skipped, every other token valid UTF-8 on its own.
std::optional<std::string> decode_joined(const Tokenizer& tokenizer,
                                         std::span<const TokenId> ids) {
    const DecoderVocab& vocab = tokenizer.decoder_vocab;
    const std::size_t n = vocab_size(vocab);
    const bool wordpiece = vocab.decode_mode == DecodeMode::WordPieceJoin;
    std::string out;
    for (TokenId id : ids) {
        if (id >= n || is_special_id(tokenizer.post_processor, id)) continue;
        std::string_view token = token_view(vocab, id);
        if (!is_valid_utf8(token)) return std::nullopt;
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
    if (!wordpiece && !out.empty() && out.front() == ' ') out.erase(0, 1);
    return out;
}

}  // namespace

std::optional<std::string> decode(const Tokenizer& tokenizer, std::span<const TokenId> ids) {
    if (tokenizer.decoder_vocab.decode_mode == DecodeMode::Concat)
        return decoder_vocab_decode(tokenizer.decoder_vocab, ids);
    return decode_joined(tokenizer, ids);
}

std::string decode_bytes(const Tokenizer& tokenizer, std::span<const TokenId> ids) {
    return decoder_vocab_decode_bytes(tokenizer.decoder_vocab, ids);
}

}  // namespace vorix
