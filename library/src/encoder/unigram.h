#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "common/token_id.h"
#include "daac/daac.h"
#include "encoder/tables.h"
#include "encoder/word_map.h"

namespace vorix {

// One unit of the automaton as the Viterbi walk reads it: the transition test and the token that
// the state spells exactly (not one of its suffixes) with its score, in one 16-byte record, so
// that each step of the walk touches one cache line.
struct UnigramUnit {
    std::uint32_t base = 0;
    std::uint32_t check = 0;
    TokenId id = kNoToken;
    float score = 0.0f;
};

// Unigram language model: among all ways of writing a piece as tokens, the one whose scores add
// up highest (Viterbi over byte positions).
struct UnigramEncoder {
    DaacAutomaton automaton;  // Standard; every token of the lattice, value = its id
    std::vector<float> scores;                // per id, finite
    std::vector<std::uint16_t> token_lengths;  // per id, saturated at 65535
    WordMap word_map;                          // lattice tokens of at most 16 bytes; fallback road
    ByteTable byte_table = empty_byte_table();  // byte -> its byte piece, used only when set
    std::uint64_t vocab_count = 0;
    TokenId unk_id = 0;
    bool byte_fallback = false;  // some byte_table entry is set
    // Derived from the automaton: its units for the Viterbi walk, and the longest token.
    std::vector<UnigramUnit> walk_units;
    std::uint32_t max_token_len = 0;
};

// Score of an uncovered character. Fixed rather than taken from the vocabulary: converted models
// give their unknown piece 0.0, which would beat every real token.
inline constexpr double kUnigramUnkScore = -100.0;

// The lattice of a longer piece is let go behind the walk once it holds this many bytes, at a
// position that every path crosses; the ids stay those of one pass (see encode_unigram_into).
inline constexpr std::size_t kUnigramWindowTarget = 1u << 16;

// Entries in id order with dense ids. `byte_pieces` names, per byte value, the entry that stands
// for that raw byte ("<0x41>" pieces, already decoded to their byte) or kNoToken: these keep
// their ids and bytes in the decode table but never enter the lattice. When `byte_fallback` is
// set, uncovered text is written as the byte pieces of its bytes instead of `unk_id`. Entries
// with no bytes are placeholders that match nothing. Scores are clamped to finite values.
std::pair<UnigramEncoder, DecodeTable> unigram_encoder_from_json(
    const std::vector<VocabEntry>& entries, TokenId unk_id, const ByteTable& byte_pieces,
    bool byte_fallback);

// From the parts of a binary tokenizer file: `tokens` holds every token's bytes in id order.
UnigramEncoder unigram_encoder_from_tkz(DaacAutomaton automaton, std::vector<float> scores,
                                        std::vector<std::uint16_t> token_lengths, TokenId unk_id,
                                        const ByteTable& byte_table,
                                        const std::vector<std::string>& tokens);

// unigram_encoder_from_tkz without keeping the automaton: what derives from it only reads it,
// within its bounds whatever it holds, so a loader may check it meanwhile and move it into the
// encoder once it has passed.
UnigramEncoder unigram_encoder_tables_from_tkz(const DaacAutomaton& automaton,
                                               std::vector<float> scores,
                                               std::vector<std::uint16_t> token_lengths,
                                               TokenId unk_id, const ByteTable& byte_table,
                                               const std::vector<std::string>& tokens);

// Viterbi over the whole piece, any length; appends the ids to `out`. The lattice takes 16 bytes
// a byte, so past kUnigramWindowTarget bytes it is kept only back to a position that the best
// path to the end must pass: one that no token and no unknown character crosses (in a
// SentencePiece vocabulary: before every "▁", and around every character that no token holds),
// or else the last one on the best paths to all the cells still reachable. Memory grows past
// the target only where neither is found (a run that tokens of several lengths tile in step).
// Another `target` gives the same ids (tests use small ones).
void encode_unigram_into(const UnigramEncoder& encoder, std::string_view piece,
                         std::vector<TokenId>& out, std::size_t target = kUnigramWindowTarget);

// Greedy longest match, left to right: the road for a lattice without a finite path, which
// finite scores never leave. Exposed for tests.
void encode_unigram_greedy_into(const UnigramEncoder& encoder, std::string_view piece,
                                std::vector<TokenId>& out);

// An id that covers other bytes of its piece than the bytes it stores: its place among the ids
// of the piece and the number of bytes it covers.
struct UnigramSpan {
    std::size_t index = 0;
    std::size_t covered = 0;
};

// encode_unigram_into that also lists, in order, the ids whose stored bytes need not be
// the bytes they cover: the unknown id (it covers the characters it stands for), a byte piece
// (its one byte), a token of the greedy road. Every other id covers exactly its stored bytes.
// `target` as in encode_unigram_into.
void encode_unigram_spans_into(const UnigramEncoder& encoder, std::string_view piece,
                               std::vector<TokenId>& ids, std::vector<UnigramSpan>& inexact,
                               std::size_t target = kUnigramWindowTarget);

inline std::vector<TokenId> encode_unigram(const UnigramEncoder& encoder, std::string_view piece) {
    std::vector<TokenId> ids;
    encode_unigram_into(encoder, piece, ids);
    return ids;
}

}  // namespace vorix
