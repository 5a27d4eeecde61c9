#include "encoder/unigram.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <limits>
#include <memory>

#include "delim.h"
#include "daac/build.h"
#include "daac/iter.h"
#include "common/parallel.h"
#include "common/utf8.h"
#include "trie.h"

namespace vorix {

namespace {

constexpr std::string_view kMark = "\xE2\x96\x81";  // "▁"

// Scores narrowed to f32 may overflow to an infinity, and a file may hold NaN: either would
// leave the lattice without a finite path.
float finite_score(float s) {
    if (std::isnan(s)) return std::numeric_limits<float>::lowest();
    return std::clamp(s, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());
}

// Length of the character whose first byte is `b` (1 for a stray continuation byte).
constexpr std::array<std::uint8_t, 256> kCharLen = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = static_cast<std::uint8_t>(utf8_char_length(static_cast<unsigned char>(b)));
    return t;
}();

bool any_byte_piece(const ByteTable& table) {
    return std::any_of(table.begin(), table.end(), [](TokenId t) { return t != kNoToken; });
}

// Per unit, the token whose bytes spell that state, found by walking every token from the root.
void derive_walk_units(UnigramEncoder& enc, const DaacAutomaton& a,
                       const std::vector<std::string>& tokens, const std::vector<bool>* excluded) {
    enc.walk_units.resize(a.units.size());
    for (std::size_t u = 0; u < a.units.size(); ++u)
        enc.walk_units[u] = UnigramUnit{a.units[u].base, a.units[u].check, kNoToken, 0.0f};
    enc.max_token_len = 0;
    for (const DaacPattern& p : a.patterns) enc.max_token_len = std::max(enc.max_token_len, p.len);
    if (a.units.size() <= kDaacRoot) return;
    for (std::size_t id = 0; id < tokens.size(); ++id) {
        const std::string& bytes = tokens[id];
        if (bytes.empty() || (excluded != nullptr && (*excluded)[id])) continue;
        std::uint32_t s = kDaacRoot;
        for (const char c : bytes) {
            s = daac_transition(a, s, static_cast<unsigned char>(c));
            if (s == kDaacNone) break;
        }
        if (s == kDaacNone) continue;
        const std::uint32_t out = a.units[s].output;
        if (out >= a.patterns.size() || a.patterns[out].len != bytes.size()) continue;
        const TokenId value = a.patterns[out].value;
        if (value >= enc.scores.size()) continue;  // only a damaged file names such an id
        enc.walk_units[s].id = value;
        enc.walk_units[s].score = enc.scores[value];
    }
}

// One position of the lattice: the best total reaching it, and the last token of that path.
struct Cell {
    double best;
    TokenId id;
    std::uint32_t start;
};

struct Scratch {
    std::unique_ptr<Cell[]> cells;  // not value-initialised: the walk makes each cell ready
    std::size_t capacity = 0;
    std::vector<Cell> path;  // the best path, back to front
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

Cell* cells_for(Scratch& s, std::size_t count) {
    if (s.capacity < count) {
        s.cells.reset(new Cell[count]);
        s.capacity = count;
    }
    return s.cells.get();
}

// Large buffers are not kept past the call that needed them.
void trim(Scratch& s) {
    constexpr std::size_t kKeep = 1u << 16;
    if (s.capacity > kKeep) {
        s.cells.reset();
        s.capacity = 0;
    }
    if (s.path.capacity() > kKeep) std::vector<Cell>().swap(s.path);
}

// Where the ids go. The offsets road also learns what each id covers where that is not its
// stored bytes (`exact` false): the unknown id, a byte piece, a token of the greedy road.
struct IdSink {
    std::vector<TokenId>& ids;
    void reserve(std::size_t extra) const { ids.reserve(ids.size() + extra); }
    void operator()(TokenId id, std::size_t /*covered*/, bool /*exact*/) const {
        ids.push_back(id);
    }
};

struct SpanSink {
    std::vector<TokenId>& ids;
    std::vector<UnigramSpan>& inexact;
    std::size_t first;  // ids.size() when the call began
    void reserve(std::size_t extra) const { ids.reserve(ids.size() + extra); }
    [[gnu::always_inline]] void operator()(TokenId id, std::size_t covered, bool exact) const {
        if (!exact) note(covered);
        ids.push_back(id);
    }
    [[gnu::noinline]] void note(std::size_t covered) const {
        inexact.push_back(UnigramSpan{ids.size() - first, covered});
    }
};

// Appends the ids of the best path: runs of unk_id become one, written as byte pieces when the
// model falls back to bytes and every byte of the run has one.
template <class Sink>
void emit_path(const UnigramEncoder& enc, std::string_view piece, const std::vector<Cell>& path,
               const Sink& out) {
    const std::size_t n = piece.size();
    for (std::size_t k = path.size(); k-- > 0;) {
        const Cell& c = path[k];
        if (c.id != enc.unk_id) {
            out(c.id, (k > 0 ? path[k - 1].start : n) - c.start, true);
            continue;
        }
        const std::size_t begin = c.start;
        while (k > 0 && path[k - 1].id == enc.unk_id) --k;
        const std::size_t end = k > 0 ? path[k - 1].start : n;
        bool bytes = enc.byte_fallback;
        for (std::size_t i = begin; bytes && i < end; ++i)
            bytes = enc.byte_table[static_cast<unsigned char>(piece[i])] != kNoToken;
        if (!bytes) {
            out(enc.unk_id, end - begin, false);
            continue;
        }
        for (std::size_t i = begin; i < end; ++i)
            out(enc.byte_table[static_cast<unsigned char>(piece[i])], 1, false);
    }
}

// Encodes a piece of fewer than 2^32 bytes; false when no finite path reaches its end.
template <class Sink>
bool viterbi_into(const UnigramEncoder& enc, std::string_view piece, const Sink& out) {
    const std::size_t n = piece.size();
    const auto* text = reinterpret_cast<const unsigned char*>(piece.data());
    Scratch& sc = scratch();
    Cell* cells = cells_for(sc, n + 1);
    constexpr double kNegInf = -std::numeric_limits<double>::infinity();
    // Cells are made ready just ahead of the walks rather than all at once, while they are
    // still in the cache.
    std::size_t ready = 0;  // cells[0..ready] are initialised
    cells[0] = Cell{0.0, kNoToken, 0};
    auto make_ready = [&](std::size_t upto) {
        for (; ready < upto;) cells[++ready] = Cell{kNegInf, kNoToken, 0};
    };

    const UnigramUnit* units = enc.walk_units.data();
    const std::size_t n_units = enc.walk_units.size();
    const bool has_root = n_units > kDaacRoot;
    const std::size_t reach = std::max<std::size_t>(enc.max_token_len, 4);
    for (std::size_t i = 0; i < n; ++i) {
        make_ready(std::min(n, i + reach));
        const double here = cells[i].best;
        if (here == kNegInf) continue;
        const std::size_t char_end = std::min<std::size_t>(n, i + kCharLen[text[i]]);
        bool single = false;  // a token spans exactly the character at i
        if (has_root) {
            std::uint32_t s = kDaacRoot;
            for (std::size_t j = i; j < n;) {
                const std::uint32_t t = units[s].base ^ text[j];
                if (t >= n_units || units[t].check != s) break;
                s = t;
                ++j;
                const UnigramUnit& tok = units[t];
                if (tok.id == kNoToken) continue;
                if (j > ready) make_ready(j);  // only a damaged automaton walks this deep
                const double total = here + static_cast<double>(tok.score);
                // Strict: of equal totals the first offered (the earliest start) stays.
                if (total > cells[j].best)
                    cells[j] = Cell{total, tok.id, static_cast<std::uint32_t>(i)};
                single |= j == char_end;
            }
        }
        if (!single) {
            const double total = here + kUnigramUnkScore;
            if (total > cells[char_end].best)
                cells[char_end] = Cell{total, enc.unk_id, static_cast<std::uint32_t>(i)};
        }
    }
    make_ready(n);
    if (!(cells[n].best > kNegInf)) {
        trim(sc);
        return false;
    }

    std::vector<Cell>& path = sc.path;
    path.clear();
    path.reserve(n / 3 + 16);
    for (std::size_t pos = n; pos > 0;) {
        path.push_back(cells[pos]);
        pos = cells[pos].start;
    }
    emit_path(enc, piece, path, out);
    trim(sc);
    return true;
}

}  // namespace

std::pair<UnigramEncoder, DecodeTable> unigram_encoder_from_json(
    const std::vector<VocabEntry>& entries, TokenId unk_id, const ByteTable& byte_pieces,
    bool byte_fallback) {
    UnigramEncoder enc;
    DecodeTable table = build_decode_table(entries);
    const std::size_t count = entries.size();
    std::vector<bool> is_byte_piece(count, false);
    for (const TokenId id : byte_pieces)
        if (id < count) is_byte_piece[id] = true;

    enc.scores.reserve(count);
    enc.token_lengths.reserve(count);
    Trie trie = trie_new();
    std::size_t short_keys = 0, long_keys = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& b = entries[i].bytes;
        enc.scores.push_back(finite_score(entries[i].score));
        enc.token_lengths.push_back(
            static_cast<std::uint16_t>(std::min<std::size_t>(b.size(), 0xFFFF)));
        if (b.empty() || is_byte_piece[i]) continue;
        trie_add(trie, b, static_cast<std::uint32_t>(i));
        if (b.size() <= WordMap::kShortMax) ++short_keys;
        else if (b.size() <= kWordMapMaxLen) ++long_keys;
    }
    build_failure_links(trie, MatchKind::Standard);
    enc.automaton = daac_build(std::move(trie));

    enc.word_map.reserve(short_keys, long_keys);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& b = entries[i].bytes;
        if (!b.empty() && b.size() <= kWordMapMaxLen && !is_byte_piece[i])
            enc.word_map.insert_or_assign(b, static_cast<TokenId>(i));
    }
    if (byte_fallback) enc.byte_table = byte_pieces;
    enc.byte_fallback = any_byte_piece(enc.byte_table);
    enc.vocab_count = count;
    enc.unk_id = unk_id;
    derive_walk_units(enc, enc.automaton, table, &is_byte_piece);
    return {std::move(enc), std::move(table)};
}

UnigramEncoder unigram_encoder_tables_from_tkz(const DaacAutomaton& automaton,
                                               std::vector<float> scores,
                                               std::vector<std::uint16_t> token_lengths,
                                               TokenId unk_id, const ByteTable& byte_table,
                                               const std::vector<std::string>& tokens) {
    UnigramEncoder enc;
    for (float& s : scores) s = finite_score(s);
    enc.scores = std::move(scores);
    enc.token_lengths = std::move(token_lengths);
    enc.unk_id = unk_id;
    enc.byte_table = byte_table;
    enc.byte_fallback = any_byte_piece(enc.byte_table);
    enc.vocab_count = enc.scores.size();
    // The word map and the walk units share nothing but the scores, read by both.
    run_scoped<char>(2, [&](std::size_t part) {
        if (part == 0) enc.word_map = word_map_from_tokens(tokens);
        else derive_walk_units(enc, automaton, tokens, nullptr);
        return char{0};
    });
    return enc;
}

UnigramEncoder unigram_encoder_from_tkz(DaacAutomaton automaton, std::vector<float> scores,
                                        std::vector<std::uint16_t> token_lengths, TokenId unk_id,
                                        const ByteTable& byte_table,
                                        const std::vector<std::string>& tokens) {
    UnigramEncoder enc = unigram_encoder_tables_from_tkz(
        automaton, std::move(scores), std::move(token_lengths), unk_id, byte_table, tokens);
    enc.automaton = std::move(automaton);
    return enc;
}

namespace {

template <class Sink>
void greedy_into(const UnigramEncoder& encoder, std::string_view piece, const Sink& out);
template <class Sink>
void chunked_into(const UnigramEncoder& encoder, std::string_view piece, std::size_t target,
                  const Sink& out);

template <class Sink>
void whole_into(const UnigramEncoder& encoder, std::string_view piece, const Sink& out) {
    if (piece.empty()) return;
    if (piece.size() >= 0xFFFFFFFFu) {  // positions are u32: cut first
        chunked_into(encoder, piece, kUnigramChunkTarget, out);
        return;
    }
    if (!viterbi_into(encoder, piece, out)) greedy_into(encoder, piece, out);
}

template <class Sink>
void chunked_into(const UnigramEncoder& encoder, std::string_view piece, std::size_t target,
                  const Sink& out) {
    const std::size_t n = piece.size();
    target = std::max<std::size_t>(target, 8);
    out.reserve(n / 3);
    std::size_t p = 0;
    while (p < n) {
        std::size_t end = n;
        if (n - p > target) {
            const std::size_t w = p + target;
            // A mark counts only within twice the target, so a chunk never exceeds that; the
            // search itself stays inside that limit too.
            const std::size_t limit = std::min(n, p + 2 * target);
            const std::optional<std::size_t> s =
                find_pattern_boundary(piece.substr(0, limit), kMark, p, w, true, true);
            if (s && *s > p && (*s < limit || limit == n)) {
                end = std::min(*s, n);
            } else {  // hard cut at the last character boundary of the window
                end = w;
                while (end > p && is_utf8_continuation(static_cast<unsigned char>(piece[end])))
                    --end;
                if (end == p) end = w;
            }
        }
        whole_into(encoder, piece.substr(p, end - p), out);
        p = end;
    }
}

template <class Sink>
void greedy_into(const UnigramEncoder& encoder, std::string_view piece, const Sink& out) {
    const std::size_t n = piece.size();
    std::size_t pos = 0;
    while (pos < n) {
        TokenId word_id = kNoToken;
        std::size_t word_len = 0;
        for (std::size_t len = std::min(kWordMapMaxLen, n - pos); len > 0; --len) {
            if (const WordMapSlot* slot = encoder.word_map.find_slot(piece.substr(pos, len))) {
                word_id = slot->id;
                word_len = len;
                break;
            }
        }
        // The first occurrence by end that starts here ends within the longest token's reach.
        std::optional<DaacMatch> found;
        if (encoder.automaton.units.size() > kDaacRoot) {
            const std::size_t reach = std::min<std::size_t>(encoder.max_token_len, n - pos);
            DaacOverlappingIter it = daac_overlapping(encoder.automaton, piece.substr(pos, reach));
            found = daac_next_overlapping(it);
            if (found && found->start != 0) found.reset();
        }
        TokenId id;
        std::size_t len;
        if (found && found->end > 0 && (word_id == kNoToken || found->end > word_len)) {
            id = found->value;
            len = found->end;
        } else if (word_id != kNoToken) {
            id = word_id;
            len = word_len;
        } else {
            const TokenId b = encoder.byte_table[static_cast<unsigned char>(piece[pos])];
            id = b != kNoToken ? b : encoder.unk_id;
            len = 1;
        }
        out(id, len, false);
        pos += len;
    }
}

}  // namespace

void encode_unigram_into(const UnigramEncoder& encoder, std::string_view piece,
                         std::vector<TokenId>& out) {
    whole_into(encoder, piece, IdSink{out});
}

void encode_unigram_chunked_into(const UnigramEncoder& encoder, std::string_view piece,
                                 std::size_t target, std::vector<TokenId>& out) {
    chunked_into(encoder, piece, target, IdSink{out});
}

void encode_unigram_greedy_into(const UnigramEncoder& encoder, std::string_view piece,
                                std::vector<TokenId>& out) {
    greedy_into(encoder, piece, IdSink{out});
}

void encode_unigram_spans_into(const UnigramEncoder& encoder, std::string_view piece,
                               std::vector<TokenId>& ids, std::vector<UnigramSpan>& inexact) {
    const SpanSink sink{ids, inexact, ids.size()};
    if (piece.size() <= kUnigramChunkTarget) whole_into(encoder, piece, sink);
    else chunked_into(encoder, piece, kUnigramChunkTarget, sink);
}

}  // namespace vorix
