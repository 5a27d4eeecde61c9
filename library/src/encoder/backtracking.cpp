#include "encoder/backtracking.h"

#include <algorithm>
#include <array>
#include <limits>

#include "daac/build.h"
#include "common/utf8.h"
#include "daac/validate.h"
#include "encoder/backtracking_parallel.h"
#include "trie.h"

namespace vorix {

std::vector<std::uint32_t> token_lengths_of(const std::vector<std::string>& tokens) {
    std::vector<std::uint32_t> lengths(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Tokens come from files whose whole size is far below 4 GiB per token; saturate anyway.
        lengths[i] = static_cast<std::uint32_t>(
            std::min<std::size_t>(tokens[i].size(), std::numeric_limits<std::uint32_t>::max()));
    }
    return lengths;
}

TokenId backtracking_next_token(const DaacAutomaton& automaton, std::string_view bytes) {
    switch (automaton.match_kind) {
        case MatchKind::LeftmostLongest:
        case MatchKind::LeftmostFirst: {
            const std::uint32_t p = daac_longest_prefix(automaton, bytes);
            return p == kDaacNone ? kNoToken : automaton.patterns[p].value;
        }
        case MatchKind::Standard:
        case MatchKind::Continuation:
            break;
    }
    // A match further on is not a token at this position.
    const auto m = daac_find_prefix_match(automaton, bytes);
    return m && m->start == 0 ? m->value : kNoToken;
}

NextPrefixTable build_next_prefix_table(const std::vector<std::string>& tokens,
                                        const DaacAutomaton& automaton) {
    NextPrefixTable table(tokens.size(), kNoToken);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (t.size() < 2) continue;
        table[i] = backtracking_next_token(automaton, std::string_view(t).substr(0, t.size() - 1));
    }
    return table;
}

BacktrackingAutomaton build_backtracking_automaton(const std::vector<std::string>& tokens,
                                                   const std::vector<bool>* usable) {
    Trie trie = trie_new();
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (!usable || (*usable)[i]) trie_add(trie, tokens[i], static_cast<std::uint32_t>(i));
    build_failure_links(trie, MatchKind::LeftmostLongest);
    BacktrackingAutomaton out;
    out.automaton = daac_build(std::move(trie));
    out.next_prefix = build_next_prefix_table(tokens, out.automaton);
    return out;
}

namespace {

// One character of the model's alphabet: a byte, or one UTF-8 character (vocabularies that are
// not byte-level start from characters).
bool is_single_symbol(std::string_view bytes) {
    return bytes.size() == 1 ||
           (!bytes.empty() && utf8_sequence(bytes) == static_cast<int>(bytes.size()));
}

}  // namespace

std::pair<BacktrackingEncoder, DecodeTable> backtracking_encoder_from_json(
    const std::vector<VocabEntry>& entries, const std::vector<MergePair>& merges,
    std::uint64_t base_count) {
    BacktrackingEncoder enc;
    DecodeTable decode_table = build_decode_table(entries);
    const std::size_t count = decode_table.size();
    enc.token_lengths = token_lengths_of(decode_table);
    enc.split_table.resize(count);
    // Tokens that merging can actually produce from their own bytes. Only these are offered by
    // the automaton: a vocabulary may hold tokens that no merge order ever forms.
    std::vector<bool> reachable(count, false);
    {
        // Every merge that makes each token, in merge-list order.
        std::vector<std::vector<SplitPair>> producers(count);
        {
            BytesMap<TokenId> vocab_map = build_vocab_map(entries);
            std::string joined;
            for (const auto& [left, right] : merges) {
                if (left >= count || right >= count) continue;
                joined.assign(decode_table[left]);
                joined.append(decode_table[right]);
                auto it = vocab_map.find(joined);
                if (it == vocab_map.end() || it->second >= count) continue;
                producers[it->second].push_back(SplitPair{left, right});
            }
        }
        enc.pair_map.reserve(count);
        // In id order, so that the pair test below only consults tokens already settled. The
        // split of a token is the merge that byte-pair encoding of its own bytes applies last:
        // the first producing merge whose two parts can stand next to each other. A merge that
        // makes some token again from parts that never meet does not enter the pair map.
        for (std::size_t i = 0; i < count; ++i) {
            const auto id = static_cast<TokenId>(i);
            enc.split_table[i] = SplitPair{id, id};
            if (producers[i].empty()) {
                reachable[i] = is_single_symbol(decode_table[i]);
                continue;
            }
            const SplitPair* chosen = nullptr;
            bool in_order = false;
            for (const SplitPair& p : producers[i]) {
                // A merge from a later token cannot be judged by ids; it is not the route.
                if (p.left >= id || p.right >= id) continue;
                in_order = true;
                if (reachable[p.left] && reachable[p.right] &&
                    backtracking_pair_valid(enc, p.left, p.right)) {
                    chosen = &p;
                    break;
                }
            }
            // Only merges out of id order make it: the pair test cannot judge; take the first.
            if (!in_order) chosen = &producers[i].front();
            if (!chosen) continue;
            reachable[i] = true;
            enc.split_table[i] = *chosen;
            enc.pair_map.insert_or_assign(pair_key(chosen->left, chosen->right), id);
        }
    }
    BacktrackingAutomaton built = build_backtracking_automaton(decode_table, &reachable);
    enc.automaton = std::move(built.automaton);
    enc.next_prefix = std::move(built.next_prefix);
    enc.word_map = build_word_map(entries);
    enc.base_count = base_count;
    enc.pair_filter = build_pair_filter(enc.pair_map);
    return {std::move(enc), std::move(decode_table)};
}

PairFilter build_pair_filter(const PairMap& pair_map) {
    PairFilter filter;
    if (pair_map.empty()) return filter;
    // Two slots per pair; ids scaled so that every stored value stays below kEmpty.
    std::size_t slots = 64;
    while (slots < pair_map.size() * 2) slots *= 2;
    TokenId max_merged = 0;
    for (const auto& entry : pair_map) max_merged = std::max(max_merged, entry.second);
    while ((max_merged >> filter.shift) >= PairFilter::kEmpty) ++filter.shift;
    filter.slots.assign(slots, PairFilter::kEmpty);
    for (const auto& [key, merged] : pair_map) {
        const std::uint64_t h = (key * 0x9E3779B97F4A7C15u) >> (64 - std::countr_zero(slots));
        const auto q = static_cast<std::uint16_t>(merged >> filter.shift);
        filter.slots[h] = std::min(filter.slots[h], q);
    }
    return filter;
}

PairMap pair_map_from_split_table(const SplitTable& split_table, std::uint64_t base_count) {
    PairMap map;
    for (std::uint64_t id = base_count; id < split_table.size(); ++id) {
        const SplitPair& s = split_table[id];
        if (s.left == id && s.right == id) continue;  // no merge makes it
        map.insert_or_assign(pair_key(s.left, s.right), static_cast<TokenId>(id));
    }
    return map;
}

BacktrackingEncoder backtracking_encoder_from_tkz(SplitTable split_table, PairMap pair_map,
                                                  std::vector<std::uint32_t> token_lengths,
                                                  DaacAutomaton automaton,
                                                  NextPrefixTable next_prefix,
                                                  std::uint64_t base_count,
                                                  const std::vector<std::string>& tokens) {
    BacktrackingEncoder enc;
    enc.split_table = std::move(split_table);
    enc.token_lengths = std::move(token_lengths);
    enc.automaton = std::move(automaton);
    enc.next_prefix = std::move(next_prefix);
    enc.pair_map = std::move(pair_map);
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].size() <= kWordMapMaxLen)
            enc.word_map.insert_or_assign(tokens[i], static_cast<TokenId>(i));
    enc.base_count = base_count;
    enc.pair_filter = build_pair_filter(enc.pair_map);
    return enc;
}

namespace {

// Whether following `link` from every id ends at a fixed point (link(v) == v).
template <class Link>
bool chains_end(std::size_t count, const Link& link) {
    enum : std::uint8_t { kWhite, kGrey, kBlack };
    std::vector<std::uint8_t> color(count, kWhite);
    std::vector<TokenId> path;
    for (std::size_t start = 0; start < count; ++start) {
        auto v = static_cast<TokenId>(start);
        while (color[v] == kWhite) {
            const TokenId next = link(v);
            if (next == v) break;
            color[v] = kGrey;
            path.push_back(v);
            v = next;
        }
        if (color[v] == kGrey) return false;
        for (TokenId u : path) color[u] = kBlack;
        path.clear();
    }
    return true;
}

}  // namespace

std::expected<void, std::string> validate_backtracking_encoder(
    const BacktrackingEncoder& enc, const std::vector<std::string>& tokens) {
    const std::size_t count = tokens.size();
    if (count >= kNoToken) return std::unexpected("too many tokens");
    if (enc.token_lengths.size() != count || enc.split_table.size() != count ||
        enc.next_prefix.size() != count)
        return std::unexpected("backtracking tables differ in length from the vocabulary");
    for (std::size_t i = 0; i < count; ++i)
        if (enc.token_lengths[i] != tokens[i].size())
            return std::unexpected("token length does not match the token");
    for (std::size_t i = 0; i < count; ++i) {
        const SplitPair s = enc.split_table[i];
        if (s.left >= count || s.right >= count)
            return std::unexpected("split table id out of range");
        if (s.left == i && s.right == i) continue;
        const std::string& l = tokens[s.left];
        const std::string& r = tokens[s.right];
        const std::string& t = tokens[i];
        if (l.size() + r.size() != t.size() || t.compare(0, l.size(), l) != 0 ||
            t.compare(l.size(), r.size(), r) != 0)
            return std::unexpected("split table entry does not spell its token");
    }
    // The pair test walks right parts of the left token and left parts of the right one.
    if (!chains_end(count, [&](TokenId v) { return enc.split_table[v].right; }) ||
        !chains_end(count, [&](TokenId v) { return enc.split_table[v].left; }))
        return std::unexpected("split table chains form a cycle");
    for (std::size_t i = 0; i < count; ++i) {
        const TokenId p = enc.next_prefix[i];
        if (p == kNoToken) continue;
        if (p >= count || tokens[p].empty() || tokens[p].size() >= tokens[i].size() ||
            tokens[i].compare(0, tokens[p].size(), tokens[p]) != 0)
            return std::unexpected("next prefix is not a shorter prefix of its token");
    }
    for (const auto& [key, merged] : enc.pair_map)
        if (merged >= count || (key >> 32) >= count || (key & 0xFFFFFFFFu) >= count)
            return std::unexpected("pair map id out of range");
    if (auto ok = daac_validate(enc.automaton, count); !ok)
        return std::unexpected(daac_error_text(ok.error()));
    // The encoder advances by the matched pattern's length.
    for (const DaacPattern& p : enc.automaton.patterns)
        if (p.len != tokens[p.value].size())
            return std::unexpected("automaton pattern length differs from its token");
    return {};
}

namespace {

// The pair test. `budget` bounds the walk: every step moves to a shorter part of a or of b, so
// a walk longer than both tokens together only comes from damaged tables and ends there.
inline bool pair_valid(const BacktrackingEncoder& enc, TokenId a, TokenId b,
                       std::uint64_t budget) {
    const PairMap& pairs = enc.pair_map;
    if (pairs.empty()) return true;
    const PairFilter& filter = enc.pair_filter;
    const SplitPair* split = enc.split_table.data();
    const std::size_t n_split = enc.split_table.size();
    if (a >= n_split || b >= n_split) return true;
    TokenId limit = kNoToken;
    for (;;) {
        const std::uint64_t key = pair_key(a, b);
        if (pair_filter_may_hold(filter, key, limit)) {
            auto it = pairs.find(key);
            if (it != pairs.end() && it->second < limit) return false;
        }
        if (budget-- == 0) return true;
        if (a > b) {
            limit = a;
            const TokenId ra = split[a].right;
            if (ra != a) {
                if (ra >= n_split) return true;
                a = ra;
                continue;
            }
            const TokenId lb = split[b].left;
            if (lb == b || lb >= n_split) return true;
            limit = b + 1;
            b = lb;
        } else {
            const TokenId lb = split[b].left;
            if (lb != b) {
                if (lb >= n_split) return true;
                limit = b + 1;
                b = lb;
                continue;
            }
            limit = a;
            const TokenId ra = split[a].right;
            if (ra == a || ra >= n_split) return true;
            a = ra;
        }
    }
}

}  // namespace

bool backtracking_pair_valid(const BacktrackingEncoder& enc, TokenId a, TokenId b) {
    const std::size_t n_len = enc.token_lengths.size();
    if (a >= n_len || b >= n_len) return true;
    return pair_valid(enc, a, b,
                      std::uint64_t{enc.token_lengths[a]} + enc.token_lengths[b] + 4);
}

namespace {

// Pieces below this many bytes keep their working state on the stack.
constexpr std::size_t kStackBytes = 256;

struct Candidate {
    TokenId id = kNoToken;
    std::uint32_t len = 0;
};

// The core loop. kAnchored: the automaton is leftmost, so the token that starts at a position
// is found by walking transitions from the root alone.
template <bool kAnchored>
void encode_core(const BacktrackingEncoder& enc, std::string_view text, std::uint64_t* reachable,
                 std::size_t* starts, std::vector<TokenId>& out) {
    const std::size_t n = text.size();
    const std::uint32_t* lengths = enc.token_lengths.data();
    const std::size_t count = enc.token_lengths.size();
    const TokenId* next_prefix = enc.next_prefix.data();
    const std::size_t n_prefix = enc.next_prefix.size();
    const DaacAutomaton& automaton = enc.automaton;
    const DaacUnit* units = automaton.units.data();
    const std::size_t n_units = automaton.units.size();
    const DaacPattern* patterns = automaton.patterns.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());

    // The token that starts at pos and its length (the length of what the automaton matched,
    // so it always fits the text), or no token.
    auto next_token = [&](std::size_t pos) -> Candidate {
        if constexpr (kAnchored) {
            std::uint32_t s = kDaacRoot;
            std::uint32_t best = kDaacNone;
            for (std::size_t j = pos; j < n; ++j) {
                const std::uint32_t t = units[s].base ^ bytes[j];
                if (t >= n_units || units[t].check != s) break;
                s = t;
                if (units[t].output != kDaacNone) best = units[t].output;
            }
            if (best == kDaacNone) return {};
            const DaacPattern& p = patterns[best];
            if (p.value >= count || p.len == 0 || p.len > n - pos) return {};
            return {p.value, p.len};
        } else {
            const TokenId c = backtracking_next_token(automaton, text.substr(pos));
            if (c >= count || lengths[c] == 0 || lengths[c] > n - pos) return {};
            return {c, lengths[c]};
        }
    };
    auto is_reachable = [&](std::size_t p) { return (reachable[p >> 6] >> (p & 63)) & 1u; };

    // Tokens from index `stretch` of `out` on may still be undone; those before it are final.
    // starts[k] is where the k-th of them begins.
    const std::size_t base = out.size();
    std::size_t stretch = base;
    std::size_t pos = 0;
    Candidate c = next_token(0);
    for (;;) {
        if (c.id == kNoToken) {
            if (pos >= n) return;
            // No token starts here: drop the byte, keep what came before it.
            ++pos;
            stretch = out.size();
            c = next_token(pos);
            continue;
        }
        // c, then ever shorter prefixes of it, until one fits.
        for (;;) {
            if (is_reachable(pos + c.len) &&
                (out.size() == stretch ||
                 pair_valid(enc, out.back(), c.id,
                            std::uint64_t{pos - starts[out.size() - 1 - base]} + c.len + 4))) {
                starts[out.size() - base] = pos;
                out.push_back(c.id);
                pos += c.len;
                c = next_token(pos);
                break;
            }
            const TokenId shorter = c.id < n_prefix ? next_prefix[c.id] : kNoToken;
            if (shorter < count && lengths[shorter] != 0 && lengths[shorter] < c.len) {
                c = {shorter, lengths[shorter]};
                continue;
            }
            // Nothing fits at pos: no token may end here any more; undo the last one.
            reachable[pos >> 6] &= ~(std::uint64_t{1} << (pos & 63));
            if (out.size() == stretch) {
                // Nothing left to undo: give the byte up as if no token started here.
                ++pos;
                stretch = out.size();
                c = next_token(pos);
                break;
            }
            const std::size_t start = starts[out.size() - 1 - base];
            c = {out.back(), static_cast<std::uint32_t>(pos - start)};
            out.pop_back();
            pos = start;
            break;
        }
    }
}

void encode_slice(const BacktrackingEncoder& enc, std::string_view text,
                  std::vector<TokenId>& out) {
    const std::size_t n = text.size();
    const std::size_t words = (n + 64) / 64;
    std::array<std::uint64_t, kStackBytes / 64 + 1> local_reachable;
    std::array<std::size_t, kStackBytes> local_starts;
    std::vector<std::uint64_t> heap_reachable;
    std::vector<std::size_t> heap_starts;
    std::uint64_t* reachable = local_reachable.data();
    std::size_t* starts = local_starts.data();
    if (n >= kStackBytes) {
        heap_reachable.resize(words);
        heap_starts.resize(n);
        reachable = heap_reachable.data();
        starts = heap_starts.data();
    }
    std::fill(reachable, reachable + words, ~std::uint64_t{0});
    const MatchKind kind = enc.automaton.match_kind;
    if (kind == MatchKind::LeftmostLongest || kind == MatchKind::LeftmostFirst)
        encode_core<true>(enc, text, reachable, starts, out);
    else
        encode_core<false>(enc, text, reachable, starts, out);
}

bool word_lookup(const BacktrackingEncoder& enc, std::string_view piece,
                 std::vector<TokenId>& out) {
    if (piece.size() > kWordMapMaxLen || enc.word_map.empty()) return false;
    auto it = enc.word_map.find(piece);
    if (it == enc.word_map.end()) return false;
    out.push_back(it->second);
    return true;
}

}  // namespace

void encode_backtracking_into(const BacktrackingEncoder& enc, std::string_view slice,
                              std::vector<TokenId>& out) {
    if (slice.empty() || word_lookup(enc, slice, out)) return;
    encode_slice(enc, slice, out);
}

void encode_backtracking_piece_into(const BacktrackingEncoder& enc, std::string_view piece,
                                    std::vector<TokenId>& out) {
    if (piece.empty() || word_lookup(enc, piece, out)) return;
    if (piece.size() < kLongPieceBytes) {
        encode_slice(enc, piece, out);
        return;
    }
    encode_backtracking_long_into(enc, piece, out);
}

}  // namespace vorix
