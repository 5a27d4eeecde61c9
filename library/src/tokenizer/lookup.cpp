/*
 * Maps between token ids and token text. The text-to-id map is built once per tokenizer under
 * std::call_once, from the decoder vocabulary and then the added tokens past it. token_to_id and
 * get_vocab then share it across threads.
 */
#include "common/utf8.h"
#include "tokenizer/tokenizer.h"

namespace vorix {

namespace {

const TokenToIdMap& built_vocab_map(const Tokenizer& tokenizer) {
    LazyTokenToIdMap::Cell& cell = *tokenizer.vocab_map.cell;
    std::call_once(cell.once, [&] {
        const DecoderVocab& vocab = tokenizer.decoder_vocab;
        const std::size_t n = vocab_size(vocab);
        cell.map.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::string_view bytes = token_view(vocab, static_cast<TokenId>(i));
            // Later ids replace earlier ones with the same text.
            cell.map.insert_or_assign(
                is_valid_utf8(bytes) ? std::string(bytes) : utf8_lossy(bytes),
                static_cast<TokenId>(i));
        }
        // Inserted last, so an added token replaces a vocabulary entry with the same content.
        for (const AddedToken& token : tokenizer.added_beyond_vocab)
            cell.map.insert_or_assign(token.content, token.id);
    });
    return cell.map;
}

}  // namespace

std::optional<std::string> id_to_token(const Tokenizer& tokenizer, TokenId id) {
    const std::optional<std::string_view> bytes = token_bytes(tokenizer, id);
    if (!bytes) return std::nullopt;
    return is_valid_utf8(*bytes) ? std::string(*bytes) : utf8_lossy(*bytes);
}

std::optional<TokenId> token_to_id(const Tokenizer& tokenizer, std::string_view token) {
    const TokenToIdMap& map = built_vocab_map(tokenizer);
    auto it = map.find(token);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// Returns the map by value: each call copies the whole vocabulary.
TokenToIdMap get_vocab(const Tokenizer& tokenizer) { return built_vocab_map(tokenizer); }

}  // namespace vorix
