#pragma once

// What the simple and SentencePiece-style BPE encoders need from token_data alone: the token
// lengths, the byte table, the whole-token map of short tokens, and every single-byte token of
// each byte value (a vocabulary may hold several).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "decoder/vocab.h"
#include "encoder/sentencepiece.h"
#include "encoder/simple.h"
#include "encoder/tables.h"

namespace vorix {

template <class Map>
struct VocabIndex {
    std::vector<std::uint32_t> token_lengths;
    // Every token of 0 to 16 bytes (of any length: see build_pieces_index); a later id replaces
    // an earlier one with the same bytes, except for single-byte tokens, where the first id
    // keeps its entry.
    Map word_map;
    ByteTable byte_table = empty_byte_table();  // the smallest id of each single-byte token
    std::array<std::vector<TokenId>, 256> byte_candidates;  // ascending ids
    std::vector<TokenId> single_byte_ids;                   // all of them, ascending
};

// For the simple encoder (a WordMap) and the SentencePiece-style one (a PiecesMap). The pieces
// map of a version 12 file holds the tokens of every length (`every_length`), as the encoder
// built from tokenizer.json does, which looks a whole piece up there.
VocabIndex<WordMap> build_vocab_index(const DecoderVocab& vocab);
VocabIndex<PiecesMap> build_pieces_index(const DecoderVocab& vocab, bool every_length = false);

// One token per byte value for the SentencePiece-style encoder, where several single-byte
// tokens share a byte (a text token "a" beside the byte-fallback token <0x61>): prefers a token
// that takes part in a merge, then one outside the densest run of single-byte ids (the block of
// byte-fallback tokens), then the smallest id. Changes byte_table and word_map in place.
void resolve_byte_tokens(VocabIndex<PiecesMap>& index, std::span<const MergeRecord> merges,
                         std::uint64_t vocab_size);

// The byte table that resolve_byte_tokens gives a file of this vocabulary whose merge records
// have exactly the pairs of `merges` (each key left << 32 | right): what the reader derives
// unless the file stores the table.
ByteTable derived_byte_table(const DecoderVocab& vocab, const MergeMap& merges);

// A stored byte table in place of the derived one: each entry must be no token or a token whose
// bytes are that one byte. Sets the single-byte keys of word_map to match. Returns false, with
// the index unchanged, for a table that breaks this.
bool take_stored_byte_table(VocabIndex<PiecesMap>& index, const ByteTable& table,
                            const DecoderVocab& vocab);

}  // namespace vorix
