#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "daac/daac.h"
#include "decoder/vocab.h"
#include "encoder/tables.h"

namespace vorix {

// WordPiece: the longest token at the start of a word, then the longest continuation token
// (prefix + rest) at each later position; a word that cannot be covered is `unk_id` alone.
// One automaton serves both walks: the start walk begins at the root, every later one at the
// state that the prefix spells, so no prefixed string is ever built.
struct WordPieceEncoder {
    DaacAutomaton automaton;  // every token, value = id; continuation = the prefix's state
    std::string continuing_subword_prefix = "##";
    WordMap word_map;  // tokens of at most 16 bytes: one lookup for a word that is a token
    std::uint64_t vocab_count = 0;
    ByteTable byte_table = empty_byte_table();  // unk_id where a byte has no token of its own
    std::uint64_t max_input_chars_per_word = 100;
    TokenId unk_id = 0;
    // Set by the constructors (next_encoder_serial): the encoder's entries in the per-thread
    // piece cache, which keeps the ids of words walked in the automaton.
    std::uint32_t serial = 0;
};

// Entries sorted by id with dense ids (the position is the id).
WordPieceEncoder wordpiece_encoder_from_json(const std::vector<VocabEntry>& entries, TokenId unk_id,
                                             std::string_view continuing_subword_prefix,
                                             std::uint64_t max_input_chars_per_word);

// From a stored automaton and every token's bytes in id order.
WordPieceEncoder wordpiece_encoder_from_tkz(DaacAutomaton automaton, TokenId unk_id,
                                            std::string continuing_subword_prefix,
                                            std::uint64_t vocab_count,
                                            const std::vector<std::string>& tokens,
                                            std::uint64_t max_input_chars_per_word);
// The same with the token bytes read in place.
WordPieceEncoder wordpiece_encoder_from_tkz(DaacAutomaton automaton, TokenId unk_id,
                                            std::string continuing_subword_prefix,
                                            std::uint64_t vocab_count, const DecoderVocab& vocab,
                                            std::uint64_t max_input_chars_per_word);

// Appends the ids of one word to `out`. A single id always stands for the whole word; otherwise
// the first token covers its own bytes and each later one its bytes less the prefix.
void encode_wordpiece_into(const WordPieceEncoder& encoder, std::string_view word,
                           std::vector<TokenId>& out);

inline std::vector<TokenId> encode_wordpiece(const WordPieceEncoder& encoder,
                                             std::string_view word) {
    std::vector<TokenId> ids;
    encode_wordpiece_into(encoder, word, ids);
    return ids;
}

}  // namespace vorix
