#include "encoder/wordpiece.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "daac/build.h"
#include "encoder/piece_cache.h"
#include "trie.h"

namespace vorix {

namespace {

template <class BytesAt>
WholeWordTable wordpiece_whole_words(std::size_t count, const BytesAt& bytes_at) {
    std::vector<std::string_view> views;
    views.reserve(count);
    for (std::size_t i = 0; i < count; ++i) views.emplace_back(bytes_at(i));
    return whole_word_table(views);
}

// Characters of a word that is valid UTF-8, else its bytes.
std::uint64_t word_length_in_chars(std::string_view word) {
    std::uint64_t chars = 0;
    std::size_t i = 0;
    const std::size_t n = word.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(word[i]);
        std::size_t len = 0;
        if (b < 0x80) len = 1;
        else if (b >= 0xC2 && b <= 0xDF) len = 2;
        else if (b >= 0xE0 && b <= 0xEF) len = 3;
        else if (b >= 0xF0 && b <= 0xF4) len = 4;
        else return n;
        if (len > n - i) return n;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(word[i + k]) & 0xC0) != 0x80) return n;
        if (len == 3) {
            const auto c = static_cast<unsigned char>(word[i + 1]);
            if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c > 0x9F)) return n;
        } else if (len == 4) {
            const auto c = static_cast<unsigned char>(word[i + 1]);
            if ((b == 0xF0 && c < 0x90) || (b == 0xF4 && c > 0x8F)) return n;
        }
        i += len;
        ++chars;
    }
    return chars;
}

}  // namespace

WordPieceEncoder wordpiece_encoder_from_json(const std::vector<VocabEntry>& entries, TokenId unk_id,
                                             std::string_view continuing_subword_prefix,
                                             std::uint64_t max_input_chars_per_word) {
    WordPieceEncoder enc;
    Trie trie = trie_new();
    for (std::size_t i = 0; i < entries.size(); ++i)
        trie_add(trie, entries[i].bytes, static_cast<std::uint32_t>(i));
    set_continuation_prefix(trie, continuing_subword_prefix);
    enc.automaton = daac_build(std::move(trie));
    const auto bytes_at = [&](std::size_t i) { return std::string_view(entries[i].bytes); };
    enc.whole_words = wordpiece_whole_words(entries.size(), bytes_at);
    enc.vocab_count = entries.size();
    enc.continuing_subword_prefix = std::string(continuing_subword_prefix);
    enc.max_input_chars_per_word = max_input_chars_per_word;
    enc.unk_id = unk_id;
    enc.serial = next_encoder_serial();
    return enc;
}

WordPieceEncoder wordpiece_encoder_from_tkz(DaacAutomaton automaton, TokenId unk_id,
                                            std::string continuing_subword_prefix,
                                            std::uint64_t vocab_count, const DecoderVocab& vocab,
                                            std::uint64_t max_input_chars_per_word) {
    WordPieceEncoder enc;
    enc.automaton = std::move(automaton);
    enc.continuing_subword_prefix = std::move(continuing_subword_prefix);
    const auto bytes_at = [&](std::size_t i) { return token_view(vocab, static_cast<TokenId>(i)); };
    enc.whole_words = wordpiece_whole_words(vocab_size(vocab), bytes_at);
    enc.vocab_count = vocab_count;
    enc.max_input_chars_per_word = max_input_chars_per_word;
    enc.unk_id = unk_id;
    enc.serial = next_encoder_serial();
    return enc;
}

namespace {

// The longest-match walk of a word that is no token itself, written from `out` (room for n ids);
// returns the end of the ids.
TokenId* walk_word(const WordPieceEncoder& enc, const char* word, std::size_t n, TokenId* out) {
    const DaacAutomaton& a = enc.automaton;
    const DaacUnit* units = a.units.data();
    const std::size_t n_units = a.units.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(word);
    TokenId* const first = out;
    // The first token is walked from the root whether or not there are continuation tokens: a
    // long word that is itself a token needs none.
    std::uint32_t from = kDaacRoot;
    std::size_t pos = 0;
    for (;;) {
        std::uint32_t s = from;
        std::uint32_t best = kDaacNone;
        std::size_t best_end = 0;
        for (std::size_t i = pos; i < n; ++i) {
            const std::uint32_t t = units[s].base ^ bytes[i];
            if (t >= n_units || units[t].check != s) break;
            s = t;
            if (units[t].output != kDaacNone) {
                best = units[t].output;
                best_end = i + 1;
            }
        }
        if (best == kDaacNone || (best_end < n && !a.continuation)) {
            *first = enc.unk_id;
            return first + 1;
        }
        *out++ = a.patterns[best].value;
        if (best_end == n) return out;
        from = *a.continuation;
        pos = best_end;
    }
}

// The ids of the word `k` of `n` bytes written from `out` when the memo set holds it: the end
// of the ids, else null.
TokenId* memo_recall(const WordMemoSet& set, std::uint32_t serial, const WordKey32& k,
                     std::size_t n, TokenId* out) {
    for (std::size_t w = 0; w < 2; ++w) {
        const WordMemoSlot& s = set.slots[w];
        if (word_memo_holds(s, serial, k, n)) {
            std::memcpy(out, s.ids, sizeof s.ids);
            return out + s.count;
        }
    }
    return nullptr;
}

// Keeps the `count` ids at `ids` for the word, when they fit a slot: in an empty way (or one of
// another encoder) first, else in the key's own.
void memo_keep(const WordMemoSet& set, std::uint32_t serial, const WordKey32& k, std::size_t n,
               const TokenId* ids, std::size_t count) {
    if (count > kMemoIds) return;
    std::size_t w = set.way;
    if (set.slots[0].serial != serial) w = 0;
    else if (set.slots[1].serial != serial) w = 1;
    WordMemoSlot& slot = set.slots[w];
    slot.key = k;
    slot.serial = serial;
    slot.len = static_cast<std::uint8_t>(n);
    slot.count = static_cast<std::uint8_t>(count);
    std::memcpy(slot.ids, ids, count * sizeof(TokenId));
}

}  // namespace

TokenId* encode_unlisted_word(const WordPieceEncoder& enc, WordMemoSlot* memo, const char* p,
                              std::size_t n, TokenId* out) {
    // Only a word of more bytes than the limit can have more characters than it.
    if (n > enc.max_input_chars_per_word &&
        word_length_in_chars(std::string_view(p, n)) > enc.max_input_chars_per_word) {
        *out = enc.unk_id;
        return out + 1;
    }
    // A byte that is a token was found among the tokens: the lookup of a word of one byte comes
    // here only when there is no token of one byte (an empty table) or the lookup missed.
    if (n == 1) {
        *out = enc.unk_id;
        return out + 1;
    }
    if (n > kWordKeyMax || enc.serial == 0) return walk_word(enc, p, n, out);
    const WordKey32 k = padded_word_key(p, n);
    // A word of up to kWholeWordMax bytes was looked up among the tokens before, unless the limit
    // on characters stood in the way.
    if (n <= kWholeWordMax && n > enc.max_input_chars_per_word) {
        const TokenId id = enc.whole_words.find(k, n);
        if (id != kNoToken) {
            *out = id;
            return out + 1;
        }
    }
    const WordMemoSet set = word_memo_set(memo, k, n);
    if (TokenId* const end = memo_recall(set, enc.serial, k, n, out)) return end;
    TokenId* const end = walk_word(enc, p, n, out);
    const auto count = static_cast<std::size_t>(end - out);
    memo_keep(set, enc.serial, k, n, out, count);
    return end;
}

namespace {

// The ids of a word from the memo, else from the token table or the walk, which the memo then
// keeps: once a text's words have been seen, each costs one lookup whether or not it is a token.
TokenId* encode_remembered_word(const WordPieceEncoder& enc, WordMemoSlot* memo, const char* p,
                                std::size_t n, TokenId* out) {
    if (n > kWordKeyMax || enc.serial == 0 || n > enc.max_input_chars_per_word)
        return encode_padded_word(enc, memo, p, n, out);
    const WordKey32 k = padded_word_key(p, n);
    const WordMemoSet set = word_memo_set(memo, k, n);
    if (TokenId* const end = memo_recall(set, enc.serial, k, n, out)) return end;
    TokenId* end = nullptr;
    const TokenId id = n <= kWholeWordMax ? enc.whole_words.find(k, n) : kNoToken;
    if (id != kNoToken) {
        *out = id;
        end = out + 1;
    } else {
        end = walk_word(enc, p, n, out);
    }
    const auto count = static_cast<std::size_t>(end - out);
    memo_keep(set, enc.serial, k, n, out, count);
    return end;
}

}  // namespace

TokenId* encode_padded_words(const WordPieceEncoder& enc, WordMemo& memo_state, const char* base,
                             const WordSpan* words, std::size_t count, TokenId* out) {
    TokenId* const first = out;
    WordMemoSlot* const memo = memo_state.slots;
    // The words that are no token mostly give several ids.
    const auto choose_next = [&] {
        memo_state.memo_first = 2 * (static_cast<std::size_t>(out - first) - count) > count;
    };
    // A lookup waits on a slot that is seldom in the first-level cache: asking for all of the
    // batch's slots first lets those waits overlap.
    if (memo_state.memo_first && enc.serial != 0) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n = words[i].len;
            if (n > kWordKeyMax) continue;
            const WordMemoSet set =
                word_memo_set(memo, padded_word_key(base + words[i].start, n), n);
            __builtin_prefetch(set.slots);
            __builtin_prefetch(set.slots + 1);
        }
        for (std::size_t i = 0; i < count; ++i)
            out = encode_remembered_word(enc, memo, base + words[i].start, words[i].len, out);
        choose_next();
        return out;
    }
    std::size_t at[kWordBatch];
    const WholeWordTable& table = enc.whole_words;
    // The longest word looked up among the tokens; none when the table is empty.
    const std::size_t listed_max =
        table.buckets.empty()
            ? 0
            : std::min<std::uint64_t>(kWholeWordMax, enc.max_input_chars_per_word);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = words[i].len;
        if (n > listed_max) continue;
        const WordKey32 k = padded_word_key(base + words[i].start, n);
        at[i] = table.hash_index(k.w[0], k.w[1], n);
        __builtin_prefetch(&table.buckets[at[i]]);
    }
    // Most words here are tokens; the others ask the memo as they come, in one pass.
    for (std::size_t i = 0; i < count; ++i) {
        const char* p = base + words[i].start;
        const std::size_t n = words[i].len;
        if (n <= listed_max) {
            const TokenId id = table.find_from(padded_word_key(p, n), n, at[i]);
            if (id != kNoToken) {
                *out++ = id;
                continue;
            }
        }
        out = encode_unlisted_word(enc, memo, p, n, out);
    }
    choose_next();
    return out;
}

void encode_wordpiece_into(const WordPieceEncoder& enc, std::string_view word,
                           std::vector<TokenId>& out) {
    const std::size_t n = word.size();
    if (n == 0) return;
    const std::size_t before = out.size();
    out.resize(before + word_id_room(n));
    TokenId* const at = out.data() + before;
    TokenId* end = nullptr;
    if (n <= kWordKeyMax) {
        // The key loads need readable bytes past the word.
        char padded[kWordKeyMax + kWordPadding] = {};
        std::memcpy(padded, word.data(), n);
        end = encode_padded_word(enc, word_memo().slots, padded, n, at);
    } else {
        end = encode_unlisted_word(enc, nullptr, word.data(), n, at);
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace vorix
