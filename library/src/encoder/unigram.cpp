#include "encoder/unigram.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <queue>

#include "daac/build.h"
#include "daac/iter.h"
#include "common/parallel.h"
#include "common/utf8.h"
#include "trie.h"

namespace vorix {

namespace {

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

// One position of the lattice: the best total reaching it, and the last token of that path,
// which starts at `start` (counted from the window's first position, see windows_into).
struct Cell {
    double best;
    TokenId id;
    std::uint32_t start;
};

struct Scratch {
    std::unique_ptr<Cell[]> cells;  // not value-initialised: the walk makes each cell ready
    std::size_t capacity = 0;
    std::unique_ptr<Cell[]> path;  // the best path, back to front
    std::size_t path_capacity = 0;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// At least `count` cells, of which the first `keep` stay as they were.
[[gnu::always_inline]] inline Cell* cells_for(Scratch& s, std::size_t count,
                                              std::size_t keep = 0) {
    if (s.capacity < count) {
        std::unique_ptr<Cell[]> grown(new Cell[count]);
        std::copy_n(s.cells.get(), std::min(keep, s.capacity), grown.get());
        s.cells = std::move(grown);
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
    if (s.path_capacity > kKeep) {
        s.path.reset();
        s.path_capacity = 0;
    }
}

// Where the ids go. The offsets road also learns what each id covers where that is not its
// stored bytes (`exact` false): the unknown id, a byte piece, a token of the greedy road.
struct IdSink {
    std::vector<TokenId>& ids;
    void operator()(TokenId id, std::size_t /*covered*/, bool /*exact*/) const {
        ids.push_back(id);
    }
};

struct SpanSink {
    std::vector<TokenId>& ids;
    std::vector<UnigramSpan>& inexact;
    std::size_t first;  // ids.size() when the call began
    [[gnu::always_inline]] void operator()(TokenId id, std::size_t covered, bool exact) const {
        if (!exact) note(covered);
        ids.push_back(id);
    }
    [[gnu::noinline]] void note(std::size_t covered) const {
        inexact.push_back(UnigramSpan{ids.size() - first, covered});
    }
};

constexpr std::size_t kNoRun = std::numeric_limits<std::size_t>::max();

// A run of uncovered characters, piece[begin, end): one unknown id, or the byte pieces of its
// bytes when the model falls back to bytes and every byte of the run has one.
template <class Sink>
void emit_unknown_run(const UnigramEncoder& enc, std::string_view piece, std::size_t begin,
                      std::size_t end, const Sink& out) {
    bool bytes = enc.byte_fallback;
    for (std::size_t i = begin; bytes && i < end; ++i)
        bytes = enc.byte_table[static_cast<unsigned char>(piece[i])] != kNoToken;
    if (!bytes) {
        out(enc.unk_id, end - begin, false);
        return;
    }
    for (std::size_t i = begin; i < end; ++i)
        out(enc.byte_table[static_cast<unsigned char>(piece[i])], 1, false);
}

// The best path to position `to` of a window, back to front, in the scratch's path; returns its
// length. A path has at most a step a byte; a long window's path is counted first instead.
template <bool kCount>
std::size_t backtrack(Scratch& sc, const Cell* cells, std::size_t to) {
    std::size_t length = to;
    if constexpr (kCount) {
        length = 0;
        for (std::size_t pos = to; pos > 0; pos = cells[pos].start) ++length;
    }
    if (sc.path_capacity < length) {
        sc.path.reset(new Cell[length]);
        sc.path_capacity = length;
    }
    Cell* path = sc.path.get();
    std::size_t k = 0;
    for (std::size_t pos = to; pos > 0; pos = cells[pos].start) path[k++] = cells[pos];
    return k;
}

// Appends the ids of `path` (back to front, ending at position `to` of the window that starts at
// `base` in the piece). Steps of unk_id side by side are one run. Across windows (kCarry)
// `run_begin` holds the start of a run left open at the end of the window before (kNoRun when
// none), and takes the one open at `to` unless this is the `last` window.
template <bool kCarry, class Sink>
void emit_path(const UnigramEncoder& enc, std::string_view piece, const Cell* path,
               std::size_t length, std::size_t base, std::size_t to, bool last,
               std::size_t& run_begin, const Sink& out) {
    if (kCarry && run_begin != kNoRun && (length == 0 || path[length - 1].id != enc.unk_id)) {
        emit_unknown_run(enc, piece, run_begin, base, out);
        run_begin = kNoRun;
    }
    for (std::size_t k = length; k-- > 0;) {
        const Cell& c = path[k];
        if (c.id != enc.unk_id) {
            out(c.id, (k > 0 ? path[k - 1].start : to) - c.start, true);
            continue;
        }
        std::size_t begin = base + c.start;
        if (kCarry && run_begin != kNoRun) {
            begin = run_begin;
            run_begin = kNoRun;
        }
        while (k > 0 && path[k - 1].id == enc.unk_id) --k;
        if (kCarry && k == 0 && !last) {
            run_begin = begin;
            break;
        }
        emit_unknown_run(enc, piece, begin, base + (k > 0 ? path[k - 1].start : to), out);
    }
}

// Lattice positions are u32 from the window's first one: a window that reaches this many bytes
// without a position that every path crosses is let go at the next reachable position (its
// cells alone would take 64 GiB).
constexpr std::size_t kMaxWindow = 0xFFFFFFFFu - 8;

constexpr double kNegInf = -std::numeric_limits<double>::infinity();

// The walk over one window: text[0, n) from the window's first position, its cells, and how
// far they are made ready.
struct Walk {
    const unsigned char* text;
    std::size_t n;
    Cell* cells;
    std::size_t ready;     // cells[0..ready] are initialised
    std::size_t frontier;  // the furthest end of a step offered so far (kept when watched)
};

// Initialises cells (ready, upto]; cells[0..ready] already are.
[[gnu::always_inline]] inline void make_ready(Cell* cells, std::size_t& ready, std::size_t upto) {
    for (; ready < upto;) cells[++ready] = Cell{kNegInf, kNoToken, 0};
}

// Offers the steps from positions [from, to) of the window; cells must exist up to
// min(n, to - 1 + reach). Watched, it also keeps the frontier and stops at the first position
// from `let_go_from` on that every path crosses (no step from before it ends past it), and
// returns it; otherwise it returns `to`.
template <bool kWatch>
[[gnu::always_inline]] inline std::size_t walk_positions(const UnigramEncoder& enc, Walk& w,
                                                         std::size_t from, std::size_t to,
                                                         std::size_t let_go_from) {
    const unsigned char* const text = w.text;
    const std::size_t n = w.n;
    Cell* const cells = w.cells;
    std::size_t ready = w.ready;
    std::size_t frontier = w.frontier;
    const UnigramUnit* units = enc.walk_units.data();
    const std::size_t n_units = enc.walk_units.size();
    const bool has_root = n_units > kDaacRoot;
    const std::size_t reach = std::max<std::size_t>(enc.max_token_len, 4);
    std::size_t i = from;
    for (; i < to; ++i) {
        if constexpr (kWatch) {
            if (i >= let_go_from &&
                (frontier <= i || (i >= kMaxWindow && cells[i].best > kNegInf)))
                break;
        }
        // Cells are made ready just ahead of the walks rather than all at once, while they
        // are still in the cache.
        const std::size_t limit = std::min(n, i + reach);
        make_ready(cells, ready, limit);
        const double here = cells[i].best;
        if (here == kNegInf) continue;
        const std::size_t char_end = std::min<std::size_t>(n, i + kCharLen[text[i]]);
        [[maybe_unused]] std::size_t deepest = char_end;  // the furthest end of a step from i
        bool single = false;  // a token spans exactly the character at i
        if (has_root) {
            std::uint32_t s = kDaacRoot;
            // No token is longer than the reach; only a damaged automaton would walk on.
            for (std::size_t j = i; j < limit;) {
                const std::uint32_t t = units[s].base ^ text[j];
                if (t >= n_units || units[t].check != s) break;
                s = t;
                ++j;
                const UnigramUnit& tok = units[t];
                if (tok.id == kNoToken) continue;
                const double total = here + static_cast<double>(tok.score);
                // Strict: of equal totals the first offered (the earliest start) stays.
                if (total > cells[j].best)
                    cells[j] = Cell{total, tok.id, static_cast<std::uint32_t>(i)};
                single |= j == char_end;
                if constexpr (kWatch) deepest = j;
            }
        }
        if constexpr (kWatch) frontier = std::max(frontier, std::max(deepest, char_end));
        if (!single) {
            const double total = here + kUnigramUnkScore;
            if (total > cells[char_end].best)
                cells[char_end] = Cell{total, enc.unk_id, static_cast<std::uint32_t>(i)};
        }
    }
    w.ready = ready;
    w.frontier = frontier;
    return i;
}

// Makes the walk's cells ready up to `upto`; true when a path reaches that one.
inline bool reached(Walk& w, std::size_t upto) {
    make_ready(w.cells, w.ready, upto);
    return w.cells[upto].best > kNegInf;
}

// The last position, past `floor`, that the best path to every reachable cell from `i` on passes
// (every step offered before `i` has been; 0 when none). Each path from here on goes on from one
// of those cells, so the best path to the end passes that position too.
std::size_t last_shared_position(const Walk& w, std::size_t i, std::size_t floor) {
    std::priority_queue<std::size_t> heads;  // the highest first
    for (std::size_t y = i; y <= w.ready; ++y)
        if (w.cells[y].best > kNegInf) heads.push(y);
    // The highest head steps back to the start of its cell's token until all heads meet.
    while (!heads.empty()) {
        const std::size_t head = heads.top();
        while (!heads.empty() && heads.top() == head) heads.pop();
        if (heads.empty()) return head < i ? head : 0;
        const std::size_t back = w.cells[head].start;
        if (back <= floor) return 0;
        heads.push(back);
    }
    return 0;
}

// Moves the window's first position to its position `q`, which the best path to the end passes.
void drop_front(Walk& w, std::size_t q) {
    for (std::size_t p = q; p <= w.ready; ++p) {
        Cell c = w.cells[p];
        // A cell whose token starts before `q` lies on no path that is still followed.
        c.start = c.start >= q ? static_cast<std::uint32_t>(c.start - q) : 0;
        w.cells[p - q] = c;
    }
    w.cells[0] = Cell{w.cells[0].best, kNoToken, 0};
    w.text += q;
    w.n -= q;
    w.ready -= q;
    w.frontier -= std::min(w.frontier, q);
}

// viterbi_into for a piece of more than `target` bytes, letting the lattice go behind the walk:
// once a window holds `target` bytes, at the first position that every path crosses, one that
// no step (a token or an unknown character) from before it passes. The best path up to there is
// final and is written out; the walk goes on from that position's total as it stands, so every
// sum and comparison is that of one pass over the piece.
template <class Sink>
[[gnu::noinline]] std::size_t windows_into(const UnigramEncoder& enc, std::string_view piece,
                                           std::size_t target, const Sink& out) {
    const std::size_t reach = std::max<std::size_t>(enc.max_token_len, 4);
    // Room for the target, a little more for the walk to reach a position to let go at, and
    // the longest token's reach beyond.
    const std::size_t first_room = target + target / 16;
    Scratch& sc = scratch();
    Walk w{reinterpret_cast<const unsigned char*>(piece.data()), piece.size(),
           cells_for(sc, std::min(piece.size(), first_room + reach) + 1), 0, 0};
    w.cells[0] = Cell{0.0, kNoToken, 0};
    std::size_t base = 0;  // the window's first position in the piece
    std::size_t run_begin = kNoRun;
    for (;;) {
        // Steps from before target - reach cannot pass the target: the frontier is kept from
        // there on.
        const std::size_t watch_from = std::min(w.n, target - std::min(target, reach));
        walk_positions<false>(enc, w, 0, watch_from, 0);
        std::size_t i = watch_from;
        std::size_t room = std::min(w.n, first_room);
        while (i < w.n) {
            i = walk_positions<true>(enc, w, i, room, target);
            if (i < room || room == w.n) break;
            // No position to let go at: what lies behind the last position on the best path to
            // every cell still reachable goes instead, and the window grows by half at a time
            // while that frees less than half of it.
            if (const std::size_t q = last_shared_position(w, i, i / 2); q > 0) {
                const std::size_t length = backtrack<true>(sc, w.cells, q);
                emit_path<true>(enc, piece, sc.path.get(), length, base, q, false, run_begin,
                                out);
                drop_front(w, q);
                base += q;
                i -= q;
            }
            room = std::min(w.n, std::max(first_room, i + std::max(i / 2, reach)));
            if (std::min(w.n, room + reach) >= sc.capacity)
                w.cells = cells_for(sc, std::min(w.n, room + reach) + 1, w.ready + 1);
        }
        const bool last = i >= w.n;
        if (last) {
            i = w.n;
            if (!reached(w, i)) break;
        }
        const std::size_t length = backtrack<true>(sc, w.cells, i);
        emit_path<true>(enc, piece, sc.path.get(), length, base, i, last, run_begin, out);
        base += i;
        if (last) break;
        w.cells[0] = Cell{w.cells[i].best, kNoToken, 0};
        w.ready = 0;
        w.frontier = 0;
        w.text += i;
        w.n -= i;
    }
    if (run_begin != kNoRun) emit_unknown_run(enc, piece, run_begin, base, out);
    trim(sc);
    return base;
}

// Viterbi over the whole piece; returns how many of its bytes it wrote ids for, all of them
// unless no finite path reaches the end (the rest is then the caller's). Past `target` bytes the
// lattice is kept only back to a position that the best path must pass (windows_into): memory is
// that of `target` bytes plus the longest stretch without such a position.
template <class Sink>
std::size_t viterbi_into(const UnigramEncoder& enc, std::string_view piece, std::size_t target,
                         const Sink& out) {
    const std::size_t n = piece.size();
    if (n > target) [[unlikely]]
        return windows_into(enc, piece, std::max<std::size_t>(target, 1), out);
    Scratch& sc = scratch();
    Walk w{reinterpret_cast<const unsigned char*>(piece.data()), n, cells_for(sc, n + 1), 0, 0};
    w.cells[0] = Cell{0.0, kNoToken, 0};
    walk_positions<false>(enc, w, 0, n, 0);
    std::size_t done = 0;
    if (reached(w, n)) {
        std::size_t no_run = kNoRun;
        const std::size_t length = backtrack<false>(sc, w.cells, n);
        emit_path<false>(enc, piece, sc.path.get(), length, 0, n, true, no_run, out);
        done = n;
    }
    trim(sc);
    return done;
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

// Viterbi over the whole piece, whose lattice is let go behind it past `target` bytes; the
// greedy road for what no finite path covers.
template <class Sink>
void whole_into(const UnigramEncoder& encoder, std::string_view piece, std::size_t target,
                const Sink& out) {
    if (piece.empty()) return;
    const std::size_t done = viterbi_into(encoder, piece, target, out);
    if (done < piece.size()) greedy_into(encoder, piece.substr(done), out);
}

}  // namespace

void encode_unigram_into(const UnigramEncoder& encoder, std::string_view piece,
                         std::vector<TokenId>& out, std::size_t target) {
    whole_into(encoder, piece, target, IdSink{out});
}

void encode_unigram_greedy_into(const UnigramEncoder& encoder, std::string_view piece,
                                std::vector<TokenId>& out) {
    greedy_into(encoder, piece, IdSink{out});
}

void encode_unigram_spans_into(const UnigramEncoder& encoder, std::string_view piece,
                               std::vector<TokenId>& ids, std::vector<UnigramSpan>& inexact,
                               std::size_t target) {
    whole_into(encoder, piece, target, SpanSink{ids, inexact, ids.size()});
}

}  // namespace vorix
