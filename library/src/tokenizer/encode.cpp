/*
 * Turns raw text into token ids. encode_text_into sends long texts under a pre-tokenizer to the
 * threaded long-text path, and sends everything else to encode_span_into. encode_span_into tries
 * the Bert ASCII shortcut before normalizing, pre-tokenizing and running the model. encode and
 * encode_unpadded_into then finish in a fixed order: added tokens, truncation to the room the
 * special tokens leave, post-processing, then fixed padding. count_tokens runs the same encoding
 * without truncation or special tokens and keeps only the count.
 */
#include "tokenizer/bert_ascii.h"
#include "tokenizer/finishing.h"
#include "tokenizer/long_text.h"
#include "tokenizer/tokenizer.h"

namespace vorix {

void encode_pretokenized_into(const Encoder& encoder, PreTokenizerKind kind,
                              const RegexPreTokenizer* regex, std::string_view normalized,
                              std::vector<TokenId>& out) {
    // The model and the scanner are chosen once for the text, not at every piece.
    std::visit(
        [&](const auto& model) {
            for_each_piece(kind, normalized, regex, [&](std::string_view piece) {
                encode_model_piece_into(model, piece, out);
            });
        },
        encoder.model);
}

void encode_span_into(const Encoder& encoder, NormalizerKind normalizer, PreTokenizerKind kind,
                      const RegexPreTokenizer* regex, std::string_view span,
                      std::vector<TokenId>& out) {
    // When the shortcut succeeds it has already appended the span's ids, so nothing else runs.
    if (encode_bert_ascii_into(encoder, normalizer, kind, span, out)) return;
    const NormalizedText normalized = apply_normalizer(normalizer, span);
    // With no pre-tokenizer the whole normalized span is one piece.
    if (kind == PreTokenizerKind::None) {
        encode_piece_into(encoder, normalized.view(), out);
        return;
    }
    encode_pretokenized_into(encoder, kind, regex, normalized.view(), out);
}

void encode_text_into(const Tokenizer& tokenizer, std::string_view span,
                      std::vector<TokenId>& out) {
    // The long path returns false without appending when it cannot share the text, and the span is
    // then encoded here as usual.
    if (tokenizer.pre_tokenizer_kind != PreTokenizerKind::None &&
        span.size() >= kLongTextThreshold && encode_long_text_into(tokenizer, span, out)) {
        return;
    }
    encode_span_into(tokenizer.encoder, tokenizer.normalizer_kind, tokenizer.pre_tokenizer_kind,
                     tokenizer.regex.get(), span, out);
}

std::uint64_t num_special_tokens_to_add(const Tokenizer& tokenizer, bool is_pair) {
    return num_special_tokens_to_add(tokenizer.post_processor, is_pair);
}

std::uint64_t special_tokens_for(const Tokenizer& tokenizer, bool is_pair,
                                 bool add_special_tokens) {
    return add_special_tokens ? num_special_tokens_to_add(tokenizer.post_processor, is_pair) : 0;
}

void encode_unpadded_into(const Tokenizer& tokenizer, std::string_view text,
                          bool add_special_tokens, std::vector<TokenId>& ids) {
    ids.clear();
    encode_with_added_tokens_into(tokenizer, text, ids);
    // Special tokens are counted only when they will be added. For example, max_length 512 with 2
    // special tokens keeps 510 text ids.
    if (tokenizer.truncation) {
        truncate_single(ids,
                        truncation_target(tokenizer.truncation->max_length,
                                          special_tokens_for(tokenizer, false, add_special_tokens)),
                        tokenizer.truncation->direction);
    }
    if (add_special_tokens) post_process_single_in_place(tokenizer.post_processor, ids);
}

Encoding encode(const Tokenizer& tokenizer, std::string_view text, bool add_special_tokens) {
    std::vector<TokenId> ids;
    encode_unpadded_into(tokenizer, text, add_special_tokens, ids);
    Encoding encoding = encoding_from_ids(std::move(ids));
    // Padding comes after the special tokens, so they count toward the fixed length.
    pad_single(tokenizer, encoding);
    return encoding;
}

bool pads_single(const Tokenizer& tokenizer) {
    // Only a Fixed strategy pads a single encoding; any other strategy leaves it as encoded.
    return tokenizer.padding && tokenizer.padding->strategy.kind == PaddingStrategyKind::Fixed;
}

void pad_single(const Tokenizer& tokenizer, Encoding& encoding) {
    if (pads_single(tokenizer))
        pad_encoding(encoding, tokenizer.padding->strategy.length, *tokenizer.padding);
}

std::uint64_t count_tokens(const Tokenizer& tokenizer, std::string_view text) {
    // A count keeps no ids: each thread reuses one buffer from text to text instead of growing a
    // new one per text (a few allocations a line, which contend across threads in batches).
    thread_local std::vector<TokenId> ids;
    ids.clear();
    encode_with_added_tokens_into(tokenizer, text, ids);
    const std::size_t count = ids.size();
    constexpr std::size_t kKeptIds = std::size_t{1} << 18;
    // The buffer is kept between calls only while its capacity stays at or under 2^18 ids.
    if (ids.capacity() > kKeptIds) std::vector<TokenId>().swap(ids);
    return count;
}

std::vector<TokenId> encode_bytes(const Tokenizer& tokenizer, std::string_view data) {
    // Runs the model on the bytes alone: no normalizer, pre-tokenizer, added tokens or special
    // tokens.
    return encode_piece(tokenizer.encoder, data);
}

}  // namespace vorix
