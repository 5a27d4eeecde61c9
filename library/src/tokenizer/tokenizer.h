#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/hash_map.h"
#include "core/iter.h"
#include "daac/daac.h"
#include "decoder/vocab.h"
#include "encoder/encoder.h"
#include "normalizer/normalizer.h"
#include "tokenizer/added_tokens.h"
#include "tokenizer/encoding.h"
#include "tokenizer/post_processor.h"
#include "tokenizer/settings.h"

namespace vorix {

// Token text -> id, built from the DecoderVocab on first use.
using TokenToIdMap = BytesMap<TokenId>;

// Built at most once, also under concurrent first use; movable with the record.
struct LazyTokenToIdMap {
    struct Cell {
        std::once_flag once;
        TokenToIdMap map;
    };
    std::unique_ptr<Cell> cell = std::make_unique<Cell>();
};

// The bytes at which an added token can start.
struct AddedTokenStarts {
    std::array<bool, 256> can_start{};
    int count = 0;
    unsigned char only = 0;  // the byte when there is exactly one
};

// The loaded tokenizer. Operations only read it; the Python setters replace `padding` and
// `truncation` under the object's write lock.
struct Tokenizer {
    std::optional<PaddingParams> padding;
    PreTokenizerKind pre_tokenizer_kind = PreTokenizerKind::None;
    std::shared_ptr<const RegexPreTokenizer> regex;  // kind Regex only
    DecoderVocab decoder_vocab;
    std::optional<DaacAutomaton> added_tokens_matcher;  // leftmost-longest over added tokens
    // The bytes with a transition from the matcher's root, derived with it: the search skips
    // to them. Empty (count 0) means "not derived"; the search then steps through every byte.
    AddedTokenStarts added_token_starts;
    // The added tokens whose ids lie at or past the vocabulary's size (the chat markers of many
    // models), sorted by id: decoding and the lookups take their text from here.
    std::vector<AddedToken> added_beyond_vocab;
    PostProcessor post_processor;
    Encoder encoder;
    std::optional<TokenId> pad_token_id;
    std::optional<TruncationParams> truncation;
    LazyTokenToIdMap vocab_map;
    std::uint32_t pretokenizer_family = 0;
    NormalizerKind normalizer_kind = NormalizerKind::Identity;
};

// Single-text road.
Encoding encode(const Tokenizer& tokenizer, std::string_view text, bool add_special_tokens);
std::uint64_t count_tokens(const Tokenizer& tokenizer, std::string_view text);
std::vector<TokenId> encode_bytes(const Tokenizer& tokenizer, std::string_view data);

// The raw text cut at added tokens, each stretch between them through encode_text.
std::vector<TokenId> encode_with_added_tokens(const Tokenizer& tokenizer, std::string_view text);
// The same, appended to `ids`.
void encode_with_added_tokens_into(const Tokenizer& tokenizer, std::string_view text,
                                   std::vector<TokenId>& ids);

// The ids of `encode` before padding (truncated, special tokens added), in place of the contents
// of `ids`: callers that encode many texts reuse one buffer.
void encode_unpadded_into(const Tokenizer& tokenizer, std::string_view text,
                          bool add_special_tokens, std::vector<TokenId>& ids);

// Normalize, pre-tokenize and run the model over one span of raw UTF-8 text; appends to `out`.
void encode_text_into(const Tokenizer& tokenizer, std::string_view span,
                      std::vector<TokenId>& out);

// Runs the model over every piece of a normalized text; appends to `out`.
void encode_pretokenized_into(const Encoder& encoder, PreTokenizerKind kind,
                              const RegexPreTokenizer* regex, std::string_view normalized,
                              std::vector<TokenId>& out);

// Normalizes one span and encodes it on the calling thread (the work of one long-text chunk).
void encode_span_into(const Encoder& encoder, NormalizerKind normalizer, PreTokenizerKind kind,
                      const RegexPreTokenizer* regex, std::string_view span,
                      std::vector<TokenId>& out);

// Two texts as one input: truncated by strategy, the pair's special tokens, type id 1 for the
// second text; never padded.
Encoding encode_pair(const Tokenizer& tokenizer, std::string_view text_a, std::string_view text_b,
                     bool add_special_tokens);

// Every text as `encode` would, on scoped threads when there are more texts than threads; then
// the whole batch padded to one length when padding is on.
std::vector<Encoding> encode_batch(const Tokenizer& tokenizer,
                                   std::span<const std::string_view> texts,
                                   bool add_special_tokens);
std::vector<std::uint64_t> count_tokens_batch(const Tokenizer& tokenizer,
                                              std::span<const std::string_view> texts);

// Like `encode` without the added-token split, with byte offsets into the normalized text.
Encoding encode_with_offsets(const Tokenizer& tokenizer, std::string_view text,
                             bool add_special_tokens);

std::uint64_t num_special_tokens_to_add(const Tokenizer& tokenizer, bool is_pair);

// The special tokens an operation is about to add: 0 without special tokens.
std::uint64_t special_tokens_for(const Tokenizer& tokenizer, bool is_pair,
                                 bool add_special_tokens);

// Pads a single result when the strategy is Fixed; pads_single tells whether it may.
bool pads_single(const Tokenizer& tokenizer);
void pad_single(const Tokenizer& tokenizer, Encoding& encoding);

// Decoding; ids outside the vocabulary are skipped.
std::optional<std::string> decode(const Tokenizer& tokenizer, std::span<const TokenId> ids);
std::string decode_bytes(const Tokenizer& tokenizer, std::span<const TokenId> ids);

// The content of the added token that holds `id` past the vocabulary, or null.
const std::string* added_token_beyond_vocab(const Tokenizer& tokenizer, TokenId id);

// The bytes of `id`: its vocabulary token, or the added token that holds it past the vocabulary;
// nothing when neither does.
std::optional<std::string_view> token_bytes(const Tokenizer& tokenizer, TokenId id);

// Lookups.
std::optional<std::string> id_to_token(const Tokenizer& tokenizer, TokenId id);
std::optional<TokenId> token_to_id(const Tokenizer& tokenizer, std::string_view token);
TokenToIdMap get_vocab(const Tokenizer& tokenizer);

}  // namespace vorix
