#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "common/hash_map.h"
#include "decoder/vocab.h"
#include "encoder/encoder.h"
#include "hf/json.h"
#include "hf/load_error.h"
#include "normalizer/normalizer.h"

namespace vorix {

// What the model reading gives the loader.
struct ModelReading {
    Encoder encoder;
    DecoderVocab decoder_vocab;
    std::uint32_t pretokenizer_family = 0;  // the detected family, or its WordPiece default
};

// Reads root."model", picks the model road and the encoder, and builds both. The only step of a
// tokenizer.json load that can fail.
std::expected<ModelReading, LoadError> read_model(const JsonValue& root,
                                                  NormalizerKind normalizer_kind,
                                                  std::uint32_t pretokenizer_family);

// A "vocab" object's value for one token text: the id when it is an unsigned integer.
struct VocabValue {
    std::uint64_t id = 0;
    bool is_unsigned = false;
};

// The vocab object by token text (of repeated keys the last one written), for one lookup per
// merge part. Keys point into the parsed document.
using VocabLookup = absl::flat_hash_map<std::string_view, VocabValue, BytesHash, BytesEq>;

VocabLookup build_vocab_lookup(const JsonValue& vocab);

// A vocabulary token as the file writes it.
struct RawVocabEntry {
    std::string_view text;
    TokenId id = 0;  // low 32 bits; 0 when the value is not an unsigned integer
};

// Sorted by id, and texts in ascending byte order among equal ids.
std::vector<RawVocabEntry> raw_entries_by_id(const VocabLookup& lookup);

// Both of the above from one pass over a "vocab" object: the entries in file order are already
// sorted when the file lists its tokens by id, as most do.
struct VocabReading {
    VocabLookup lookup;
    std::vector<RawVocabEntry> raw;
};
VocabReading read_vocab_object(const JsonValue& vocab);

// Checks that the ids run 0 to n-1, each once (the encoders and the decoder vocabulary index by
// position). Entries past a gap that are added tokens with the same id and text (GPT-4o's
// "<|endoftext|>" and "<|endofprompt|>") are taken out of `reading` and left to the added-token
// table. Fails with kVocabIdsNotDense.
std::expected<void, LoadError> take_dense_ids(VocabReading& reading, const JsonValue& root);

// The two parts of a merge entry ("a b" or ["a", "b"]), if it has them.
std::optional<std::pair<std::string_view, std::string_view>> merge_parts(const JsonValue& entry);

std::optional<MergePair> resolve_merge(const VocabLookup& vocab, const JsonValue& entry);
std::vector<MergePair> parse_merges_list(const VocabLookup& vocab, const JsonValue& merges);

std::uint64_t find_bpe_base_count(const VocabLookup& vocab, const JsonValue& merges);

// Every merge builds from ids below base_count + its position (until the first that does not).
bool merges_in_id_order(const VocabLookup& vocab, const JsonValue& merges,
                        std::uint64_t base_count);

// Byte-level text (U+0100..U+0143 stand for the unprintable bytes) back to bytes.
std::string byte_level_token_to_bytes(std::string_view text);

// "<0xAB>" names the byte AB; nothing for any other text.
std::optional<unsigned char> byte_fallback_byte(std::string_view text);

// The byte a byte-fallback name stands for, or the text's own bytes.
std::string byte_fallback_token_to_bytes(std::string_view text);

}  // namespace vorix
