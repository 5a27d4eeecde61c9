#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "daac/daac.h"
#include "decoder/vocab.h"
#include "encoder/tables.h"
#include "encoder/wordpiece_memo.h"
#include "encoder/wordpiece_words.h"

namespace vorix {

// WordPiece: the longest token at the start of a word, then the longest continuation token
// (prefix + rest) at each later position; a word that cannot be covered is `unk_id` alone.
// One automaton serves both walks: the start walk begins at the root, every later one at the
// state that the prefix spells, so no prefixed string is ever built.
struct WordPieceEncoder {
    DaacAutomaton automaton;  // every token, value = id; continuation = the prefix's state
    std::string continuing_subword_prefix = "##";
    WholeWordTable whole_words;  // one lookup for a word that is a token
    std::uint64_t vocab_count = 0;
    std::uint64_t max_input_chars_per_word = 100;
    TokenId unk_id = 0;
    // Set by the constructors (next_encoder_serial): the encoder's entries in the per-thread
    // word memo, which keeps the ids of words walked in the automaton.
    std::uint32_t serial = 0;
};

// Entries sorted by id with dense ids (the position is the id).
WordPieceEncoder wordpiece_encoder_from_json(const std::vector<VocabEntry>& entries, TokenId unk_id,
                                             std::string_view continuing_subword_prefix,
                                             std::uint64_t max_input_chars_per_word);

// From a stored automaton and every token's bytes in id order, read in place.
WordPieceEncoder wordpiece_encoder_from_tkz(DaacAutomaton automaton, TokenId unk_id,
                                            std::string continuing_subword_prefix,
                                            std::uint64_t vocab_count, const DecoderVocab& vocab,
                                            std::uint64_t max_input_chars_per_word);

// Appends the ids of one word to `out`. A single id always stands for the whole word; otherwise
// the first token covers its own bytes and each later one its bytes less the prefix.
void encode_wordpiece_into(const WordPieceEncoder& encoder, std::string_view word,
                           std::vector<TokenId>& out);

// Ids a word of `n` bytes may need past `out` when written by encode_padded_word: a token covers
// at least one byte, and a memo hit copies its ids in one block.
inline constexpr std::size_t word_id_room(std::size_t n) { return n + kMemoIds; }

// encode_padded_word for a word that is no token of at most kWholeWordMax bytes, or longer.
TokenId* encode_unlisted_word(const WordPieceEncoder& encoder, WordMemoSlot* memo, const char* p,
                              std::size_t n, TokenId* out);

// The ids of the word of `n` >= 1 bytes at `p` written from `out`, which has room for
// word_id_room(n); returns the end of them. The kWordPadding bytes from `p` are readable, and
// `memo` is the thread's word_memo().
inline TokenId* encode_padded_word(const WordPieceEncoder& encoder, WordMemoSlot* memo,
                                   const char* p, std::size_t n, TokenId* out) {
    if (n <= kWholeWordMax && n <= encoder.max_input_chars_per_word) {
        const TokenId id = encoder.whole_words.find(padded_word_key(p, n), n);
        if (id != kNoToken) {
            *out = id;
            return out + 1;
        }
    }
    return encode_unlisted_word(encoder, memo, p, n, out);
}

// A word in a buffer: `len` >= 1 bytes from `start`.
struct WordSpan {
    std::size_t start;
    std::size_t len;
};

// The words of one batch: their table slots are fetched together before any is looked up.
inline constexpr std::size_t kWordBatch = 128;

// encode_padded_word for `count` <= kWordBatch words of `base`, in order: `out` has room for
// their bytes and kMemoIds more. Where most words are tokens, the token table is asked first (one
// lookup a token); where most are not (words that give several ids), the memo is, and it keeps
// the tokens found too (one lookup a word). The thread's last batch chooses for the next.
TokenId* encode_padded_words(const WordPieceEncoder& encoder, WordMemo& memo, const char* base,
                             const WordSpan* words, std::size_t count, TokenId* out);

inline std::vector<TokenId> encode_wordpiece(const WordPieceEncoder& encoder,
                                             std::string_view word) {
    std::vector<TokenId> ids;
    encode_wordpiece_into(encoder, word, ids);
    return ids;
}

}  // namespace vorix
