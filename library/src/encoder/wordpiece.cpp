#include "encoder/wordpiece.h"

#include <utility>

#include "daac/build.h"
#include "encoder/piece_cache.h"
#include "trie.h"

namespace vorix {

namespace {

// Over tokens 0 to count - 1, bytes_at(i) giving the bytes of token i.
// A later one-byte token for the same byte replaces the earlier one; unk_id elsewhere.
template <class BytesAt>
ByteTable wordpiece_byte_table(std::size_t count, const BytesAt& bytes_at, TokenId unk_id) {
    ByteTable table;
    table.fill(unk_id);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view b = bytes_at(i);
        if (b.size() == 1) table[static_cast<unsigned char>(b[0])] = static_cast<TokenId>(i);
    }
    return table;
}

template <class BytesAt>
WordMap wordpiece_word_map(std::size_t count, const BytesAt& bytes_at) {
    WordMap map;
    std::size_t short_keys = 0;
    std::size_t long_keys = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = bytes_at(i).size();
        if (n <= WordMap::kShortMax) ++short_keys;
        else if (n <= kWordMapMaxLen) ++long_keys;
    }
    map.reserve(short_keys, long_keys);
    std::vector<WordMapSlot> entries;
    entries.reserve(short_keys + long_keys);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view b = bytes_at(i);
        if (b.size() <= kWordMapMaxLen)
            entries.push_back(WordMapSlot{word_key(b), static_cast<std::uint32_t>(b.size()),
                                          static_cast<TokenId>(i)});
    }
    word_map_insert_all(map, entries);
    return map;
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
    enc.byte_table = wordpiece_byte_table(entries.size(), bytes_at, unk_id);
    enc.word_map = wordpiece_word_map(entries.size(), bytes_at);
    enc.vocab_count = entries.size();
    enc.continuing_subword_prefix = std::string(continuing_subword_prefix);
    enc.max_input_chars_per_word = max_input_chars_per_word;
    enc.unk_id = unk_id;
    enc.serial = next_encoder_serial();
    return enc;
}

namespace {

template <class BytesAt>
WordPieceEncoder from_tkz(DaacAutomaton automaton, TokenId unk_id,
                          std::string continuing_subword_prefix, std::uint64_t vocab_count,
                          std::size_t count, const BytesAt& bytes_at,
                          std::uint64_t max_input_chars_per_word) {
    WordPieceEncoder enc;
    enc.automaton = std::move(automaton);
    enc.continuing_subword_prefix = std::move(continuing_subword_prefix);
    enc.byte_table = wordpiece_byte_table(count, bytes_at, unk_id);
    enc.word_map = wordpiece_word_map(count, bytes_at);
    enc.vocab_count = vocab_count;
    enc.max_input_chars_per_word = max_input_chars_per_word;
    enc.unk_id = unk_id;
    enc.serial = next_encoder_serial();
    return enc;
}

}  // namespace

WordPieceEncoder wordpiece_encoder_from_tkz(DaacAutomaton automaton, TokenId unk_id,
                                            std::string continuing_subword_prefix,
                                            std::uint64_t vocab_count,
                                            const std::vector<std::string>& tokens,
                                            std::uint64_t max_input_chars_per_word) {
    return from_tkz(std::move(automaton), unk_id, std::move(continuing_subword_prefix),
                    vocab_count, tokens.size(),
                    [&](std::size_t i) { return std::string_view(tokens[i]); },
                    max_input_chars_per_word);
}

WordPieceEncoder wordpiece_encoder_from_tkz(DaacAutomaton automaton, TokenId unk_id,
                                            std::string continuing_subword_prefix,
                                            std::uint64_t vocab_count, const DecoderVocab& vocab,
                                            std::uint64_t max_input_chars_per_word) {
    return from_tkz(std::move(automaton), unk_id, std::move(continuing_subword_prefix),
                    vocab_count, vocab_size(vocab),
                    [&](std::size_t i) { return token_view(vocab, static_cast<TokenId>(i)); },
                    max_input_chars_per_word);
}

namespace {

// The longest-match walk of a word of two bytes or more that is no token itself.
void walk_word(const WordPieceEncoder& enc, std::string_view word, std::vector<TokenId>& out) {
    const std::size_t n = word.size();
    const DaacAutomaton& a = enc.automaton;
    const DaacUnit* units = a.units.data();
    const std::size_t n_units = a.units.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(word.data());
    const std::size_t mark = out.size();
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
            out.resize(mark);
            out.push_back(enc.unk_id);
            return;
        }
        out.push_back(a.patterns[best].value);
        if (best_end == n) return;
        from = *a.continuation;
        pos = best_end;
    }
}

}  // namespace

void encode_wordpiece_into(const WordPieceEncoder& enc, std::string_view word,
                           std::vector<TokenId>& out) {
    const std::size_t n = word.size();
    if (n == 0) return;
    // Only a word of more bytes than the limit can have more characters than it.
    if (n > enc.max_input_chars_per_word &&
        word_length_in_chars(word) > enc.max_input_chars_per_word) {
        out.push_back(enc.unk_id);
        return;
    }
    if (n == 1) {
        out.push_back(enc.byte_table[static_cast<unsigned char>(word[0])]);
        return;
    }
    if (const WordMapSlot* slot = enc.word_map.find_slot(word)) {
        out.push_back(slot->id);
        return;
    }
    // Words repeat within a text; a walk costs a cache line or more per byte.
    encode_cached(&enc, enc.serial, word, out,
                  [&](std::string_view w, std::vector<TokenId>& o) { walk_word(enc, w, o); });
}

}  // namespace vorix
