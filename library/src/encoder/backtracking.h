#pragma once

// Backtracking BPE: the same ids as byte-pair encoding with ranked merges, without replaying
// the merges. It walks a piece left to right taking the longest token at each position, checks
// each token against the one before it (the pair test), and on refusal tries shorter prefixes
// of the token or backtracks. Requires a vocabulary whose ids follow the merge order.

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/hash_map.h"
#include "common/token_id.h"
#include "daac/daac.h"
#include "encoder/run_table.h"
#include "encoder/tables.h"

namespace vorix {

// The (left, right) ids of the merge that byte-pair encoding of a token's own bytes applies
// last; (id, id) for tokens that no merge makes (the base tokens).
struct SplitPair {
    TokenId left = 0;
    TokenId right = 0;
};
using SplitTable = std::vector<SplitPair>;

// Per token: the longest proper prefix that is itself a token, or kNoToken.
using NextPrefixTable = std::vector<TokenId>;

// Pair key (left << 32 | right) -> merged id.
using PairMap = HashMap<std::uint64_t, TokenId>;

// Per hashed pair key: the smallest merged id of the pair-map entries that hash there (scaled
// down to 8 bits) and, when only one entry hashes there, 8 bits of that entry's key. The pair
// test asks whether a pair merges into an id below some limit; most pairs are no merge at all
// or merge too late, and this table (a few hundred KiB, so it stays in cache) answers them
// without touching the map, and nearly always the same way, which keeps its branch predicted.
// Built from the pair map by the constructors; empty means "look every pair up".
struct PairFilter {
    // A power of two of them: kEmpty where no pair hashes, else fingerprint << 8 | merged.
    std::vector<std::uint16_t> slots;
    std::uint8_t shift = 0;        // merged ids are stored as id >> shift
    std::uint8_t hash_shift = 56;  // 64 - log2(slots.size())

    static constexpr std::uint16_t kEmpty = 0xFFFF;
    static constexpr std::uint8_t kMaxMerged = 0xFE;  // kEmpty's low byte is never a value
    static constexpr std::uint8_t kSeveralKeys = 0;   // fingerprint of a shared slot
};

PairFilter build_pair_filter(const PairMap& pair_map);

struct PairFilterPlace {
    std::uint64_t slot;
    std::uint8_t fingerprint;  // never kSeveralKeys
};

// One multiplication gives both: the slot from the top bits, the fingerprint from the 8 bits
// below them.
inline PairFilterPlace pair_filter_place(std::uint64_t key, std::uint8_t hash_shift) {
    const std::uint64_t h = key * 0x9E3779B97F4A7C15u;
    const auto fingerprint = static_cast<std::uint8_t>(h >> (hash_shift - 8));
    return {h >> hash_shift, fingerprint == PairFilter::kSeveralKeys ? std::uint8_t{1}
                                                                     : fingerprint};
}

// Whether the pair map may hold `key` with a merged id below `limit`.
inline bool pair_filter_may_merge(const PairFilter& filter, std::uint64_t key, TokenId limit) {
    const PairFilterPlace place = pair_filter_place(key, filter.hash_shift);
    const std::uint16_t v = filter.slots[place.slot];
    const unsigned fingerprint = v >> 8;
    // Bitwise, not short-circuit: one branch for the caller.
    return (v != PairFilter::kEmpty) &
           ((fingerprint == PairFilter::kSeveralKeys) | (fingerprint == place.fingerprint)) &
           ((std::uint64_t{v & 0xFFu} << filter.shift) < limit);
}

// What the encoder reads of one token, in one place: its split, its true length and its next
// prefix. The per-token tables are far larger than the caches, and each token the encoder meets
// needs several of them; one 16-byte record costs one miss instead of three.
struct BacktrackingToken {
    TokenId left = 0;
    TokenId right = 0;
    TokenId next_prefix = kNoToken;
    std::uint32_t length = 0;
};

// Results of the pair test, shared by every thread that encodes with one encoder. Natural text
// repeats its token pairs, and a remembered answer costs one load where the test walks two
// split chains through tables far larger than the caches. Text in scripts whose words split into
// many tokens (Devanagari, Thai, ...) meets far more distinct pairs than English, so the table
// is large, and its entries are small so that more of it stays in the processor's cache: the
// pair of ids (each below 2^id_bits) is mixed by a bijection of its 2 * id_bits bits, whose top
// bits pick the entry and whose other bits the entry holds, which names the pair exactly. An
// entry is one 32-bit word, read and written whole (relaxed atomics), so a racing writer can
// only replace an answer by another true answer: bit 31 marks it used, bit 30 holds the answer.
// Ids of 2^id_bits or more are never remembered. A copy starts empty: the tables it serves may
// change.
struct PairCache {
    static constexpr unsigned kIndexBits = 18;
    static constexpr std::size_t kEntries = std::size_t{1} << kIndexBits;  // 1 MiB
    static constexpr std::uint32_t kUsed = std::uint32_t{1} << 31;
    static constexpr std::uint32_t kValid = std::uint32_t{1} << 30;
    // The rest of the mixed pair must fit below kValid.
    static constexpr unsigned kMinIdBits = (kIndexBits + 1) / 2;
    static constexpr unsigned kMaxIdBits = (30 + kIndexBits) / 2;

    std::unique_ptr<std::atomic<std::uint32_t>[]> entries;
    unsigned id_bits = kMinIdBits;

    PairCache() = default;
    PairCache(const PairCache&) {}
    PairCache(PairCache&&) noexcept = default;
    PairCache& operator=(const PairCache&) {
        entries.reset();
        return *this;
    }
    PairCache& operator=(PairCache&&) noexcept = default;
};

// Allocates an empty cache (forgetting every answer) for ids below `token_count`; none when
// they need more than kMaxIdBits bits.
void reset_pair_cache(PairCache& cache, std::size_t token_count);

// A unit of the automaton for the next-token search: its base, check and output, and in place of
// the failure link (which the search never follows) a mask of its children's labels, one bit per
// label modulo 32. A walk mostly ends on a byte that no child has; the mask says so without
// loading the unit that the byte would lead to, a likely cache miss.
struct WalkUnit {
    std::uint32_t base = 0;
    std::uint32_t check = 0;
    std::uint32_t children = 0;
    std::uint32_t output = kDaacNone;
};

struct BacktrackingEncoder {
    SplitTable split_table;
    // The true length in bytes of every token (not clamped: a clamped length would make the
    // encoder resume inside a long token).
    std::vector<std::uint32_t> token_lengths;
    // LeftmostLongest, value = id: every token that merging can form (from tokenizer.json, pattern
    // i is token i; the others keep a record that no state reports).
    DaacAutomaton automaton;
    NextPrefixTable next_prefix;
    PairMap pair_map;
    WordMap word_map;
    std::uint64_t base_count = 256;
    // Derived by the constructors; whoever changes the tables above rebuilds them (stale values
    // cost correctness, never safety).
    PairFilter pair_filter;          // from pair_map
    // One per token_lengths entry, from split_table, next_prefix and token_lengths (an id missing
    // from a shorter table reads as its own split and no prefix).
    std::vector<BacktrackingToken> tokens;
    PairCache pair_cache;  // emptied whenever the fields are derived
    RunTable runs;         // rebuilt whenever the fields are derived
    // The encoder's entries in the per-thread piece cache, new whenever the fields are derived
    // (next_encoder_serial); 0 keeps it out of the cache.
    std::uint32_t serial = 0;
    // The automaton's units for the search, rebuilt whenever the fields are derived (a copy: the
    // units themselves stay as they are written to and read from files).
    std::vector<WalkUnit> walk;
    bool patterns_are_ids = false;   // pattern i of the automaton is token i, of its length
    // Every state that reports a token is the one its bytes spell, and the two tokens of every
    // pair-map key, joined, spell a state that reports a token. Then a token that was the
    // longest match at its position never forms a merge with the token after it.
    bool joined_pairs_matched = false;
};

// Derives the fields that the constructors compute from the tables (pair_filter, tokens, walk,
// patterns_are_ids, joined_pairs_matched, runs), empties the pair cache and takes a new serial; `tokens` is every
// token's bytes in id order.
// `token_states`, when given, is each token's state as the automaton build reported it
// (kDaacNone where unknown); it spares walking every token through the automaton.
void derive_backtracking_fields(BacktrackingEncoder& encoder,
                                const std::vector<std::string>& tokens,
                                const std::vector<std::uint32_t>* token_states = nullptr);

// The pieces of derive_backtracking_fields, for a loader that builds them side by side: the
// per-token records and the automaton's walk units, each from its own tables (the word map is
// word_map_from_tokens).
std::vector<BacktrackingToken> backtracking_token_records(
    const SplitTable& split_table, const NextPrefixTable& next_prefix,
    const std::vector<std::uint32_t>& token_lengths);
std::vector<WalkUnit> backtracking_walk_units(const DaacAutomaton& automaton);

// With pair_filter, tokens, walk and word_map already built from the encoder's tables: derives
// the fields that need them all (patterns_are_ids, joined_pairs_matched, runs) and empties the
// pair cache. `tokens` and `token_states` as for derive_backtracking_fields. The pair map must
// be the one pair_map_from_split_table makes of a split table that passed
// validate_backtracking_tables.
void complete_backtracking_encoder(BacktrackingEncoder& encoder,
                                   const std::vector<std::string>& tokens,
                                   const std::vector<std::uint32_t>* token_states = nullptr);

// Computes BacktrackingEncoder::joined_pairs_matched from the encoder's automaton and pair map
// and `tokens` (every token's bytes in id order).
bool backtracking_joined_pairs_matched(const BacktrackingEncoder& encoder,
                                       const std::vector<std::string>& tokens,
                                       const std::vector<std::uint32_t>* token_states = nullptr);

// Whether every pattern's value is its index and its length that token's length.
bool automaton_patterns_are_ids(const DaacAutomaton& automaton,
                                const std::vector<std::uint32_t>& token_lengths);

// Pieces of this many bytes or more take the long-piece path (backtracking_parallel.h): the
// same ids as one call of the core, found on several threads.
inline constexpr std::size_t kLongPieceBytes = 10000;

// Built from tokenizer.json parts: entries sorted by id with dense ids, merges in list order.
// Returns the encoder and the decode table (every token's bytes in id order). Merges whose
// parts are not entries, or whose joined bytes are not a token, are skipped. Each token's split
// is the merge that byte-pair encoding of the token's own bytes applies last; the pair map
// holds exactly these splits. Tokens that merging never forms from their own bytes (and
// multi-character tokens that no merge makes) stay out of the automaton, so they are produced
// only as whole pieces through the word map, as with merging.
std::pair<BacktrackingEncoder, DecodeTable> backtracking_encoder_from_json(
    const std::vector<VocabEntry>& entries, const std::vector<MergePair>& merges,
    std::uint64_t base_count);

// Built from the binary tokenizer file's sections; `tokens` is every token's bytes in id
// order (for the word map). Takes the tables as they are: call validate_backtracking_encoder
// on the tables before using tables that come from a file. `token_states` as for
// derive_backtracking_fields.
BacktrackingEncoder backtracking_encoder_from_tkz(
    SplitTable split_table, PairMap pair_map, std::vector<std::uint32_t> token_lengths,
    DaacAutomaton automaton, NextPrefixTable next_prefix, std::uint64_t base_count,
    const std::vector<std::string>& tokens,
    const std::vector<std::uint32_t>* token_states = nullptr);

// Each token's state in a leftmost automaton, where a state reports only the pattern its own
// bytes spell (as the builder makes them): the state of every output, by its pattern's value.
// kDaacNone for a token that no state reports. A hint for derive_backtracking_fields: a wrong
// one costs ids, never safety.
std::vector<std::uint32_t> leftmost_token_states(const DaacAutomaton& automaton,
                                                 std::size_t token_count);

// The pair map a binary file implies: each id from base_count on maps from its split's pair
// (tokens whose split is themselves have no merge and no entry).
PairMap pair_map_from_split_table(const SplitTable& split_table, std::uint64_t base_count);

// The true byte length of every token.
std::vector<std::uint32_t> token_lengths_of(const std::vector<std::string>& tokens);

// Checks tables that come from an untrusted source against `tokens` (every token's bytes in id
// order): equal table sizes, true lengths, ids in range, splits that spell their token and
// whose chains end, next prefixes that are proper prefixes, pair-map ids in range and a valid
// automaton whose values are ids. The message says what is wrong. Encoding stays memory-safe
// and finite without this check; with it, its results are also meaningful.
// `automaton_checked`: the automaton already passed daac_validate with the vocabulary size as
// value limit (daac_from_bytes does), so that check is not repeated.
std::expected<void, std::string> validate_backtracking_encoder(
    const BacktrackingEncoder& encoder, const std::vector<std::string>& tokens,
    bool automaton_checked = false);

// The two halves of that check, for a loader that reads the tables side by side: the tables
// indexed by id (sizes, lengths, splits and their chains, next prefixes), and the lengths of the
// automaton's patterns (whose values must already be below the vocabulary size or are refused).
std::expected<void, std::string> validate_backtracking_tables(
    const SplitTable& split_table, const std::vector<std::uint32_t>& token_lengths,
    const NextPrefixTable& next_prefix, const std::vector<std::string>& tokens);
std::expected<void, std::string> validate_backtracking_patterns(
    const DaacAutomaton& automaton, const std::vector<std::string>& tokens);

struct BacktrackingAutomaton {
    DaacAutomaton automaton;
    NextPrefixTable next_prefix;
    // The state each token's bytes spell, or kDaacNone for a token left out.
    std::vector<std::uint32_t> token_states;
};

// Every token (value = its position) in a LeftmostLongest automaton, and the next-prefix table.
// With `usable`, only the tokens marked there enter the automaton.
BacktrackingAutomaton build_backtracking_automaton(const std::vector<std::string>& tokens,
                                                   const std::vector<bool>* usable = nullptr);

// Per token: the longest proper prefix that is a token (matches that do not start at the
// token's first byte never count), or kNoToken.
NextPrefixTable build_next_prefix_table(const std::vector<std::string>& tokens,
                                        const DaacAutomaton& automaton);

// The token that starts exactly at the first byte of `bytes` and that the encoder tries first
// (the longest one for LeftmostLongest automata), or kNoToken.
TokenId backtracking_next_token(const DaacAutomaton& automaton, std::string_view bytes);

// Whether byte-pair encoding could have produced `right` right after `left`: no merge across
// their boundary would have applied before either was formed.
bool backtracking_pair_valid(const BacktrackingEncoder& encoder, TokenId left, TokenId right);

// The whole-piece entry (from encode_piece): the word-map shortcut, the core below, and for
// pieces of kLongPieceBytes or more the parallel long-piece path. Appends to `out`.
void encode_backtracking_piece_into(const BacktrackingEncoder& encoder, std::string_view piece,
                                    std::vector<TokenId>& out);

// The core over one slice, on the calling thread; appends to `out`. A byte at which no token
// starts is dropped, and the tokens before it are final.
void encode_backtracking_into(const BacktrackingEncoder& encoder, std::string_view slice,
                              std::vector<TokenId>& out);

// The core without the whole-slice lookup: every id is one the automaton offers, as for any
// slice longer than a word-map key. The long-piece path encodes chunks and windows with it.
void encode_backtracking_walk_into(const BacktrackingEncoder& encoder, std::string_view slice,
                                   std::vector<TokenId>& out);

inline std::vector<TokenId> encode_backtracking(const BacktrackingEncoder& encoder,
                                                std::string_view slice) {
    std::vector<TokenId> out;
    encode_backtracking_into(encoder, slice, out);
    return out;
}

inline std::vector<TokenId> encode_backtracking_piece(const BacktrackingEncoder& encoder,
                                                      std::string_view piece) {
    std::vector<TokenId> out;
    encode_backtracking_piece_into(encoder, piece, out);
    return out;
}

}  // namespace vorix
