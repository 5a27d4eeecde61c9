#include "encoder/backtracking.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "daac/build.h"
#include "common/utf8.h"
#include "daac/validate.h"
#include "encoder/backtracking_parallel.h"
#include "encoder/piece_cache.h"
#include "common/parallel.h"
#include "trie.h"

namespace vorix {

namespace {

// The state that `bytes` spell from `state` by transitions alone, or kDaacNone.
std::uint32_t spell(const DaacAutomaton& a, std::uint32_t state, std::string_view bytes) {
    for (const char ch : bytes) {
        state = daac_transition(a, state, static_cast<unsigned char>(ch));
        if (state == kDaacNone) break;
    }
    return state;
}

// Whether `joined` is `left` followed by `right`.
bool spells_joined(std::string_view joined, std::string_view left, std::string_view right) {
    return joined.size() == left.size() + right.size() && joined.starts_with(left) &&
           joined.ends_with(right);
}

}  // namespace

bool automaton_patterns_are_ids(const DaacAutomaton& automaton,
                                const std::vector<std::uint32_t>& token_lengths) {
    const auto& patterns = automaton.patterns;
    if (patterns.size() != token_lengths.size()) return false;
    for (std::size_t i = 0; i < patterns.size(); ++i)
        if (patterns[i].value != i || patterns[i].len != token_lengths[i]) return false;
    return true;
}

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
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!usable || (*usable)[i]) {
            trie_add(trie, tokens[i], static_cast<std::uint32_t>(i));
        } else {
            // A record that no state reports keeps pattern i equal to token i.
            trie.patterns.push_back(DaacPattern{static_cast<std::uint32_t>(i),
                                                static_cast<std::uint32_t>(tokens[i].size()),
                                                kDaacNone});
        }
    }
    build_failure_links(trie, MatchKind::LeftmostLongest);
    BacktrackingAutomaton out;
    DaacPatternStates states;
    out.automaton = daac_build(std::move(trie), states);
    // The build knows, for every token it placed, the longest token above it on its path: that
    // is the next prefix, found here without walking each token again.
    const DaacAutomaton& a = out.automaton;
    out.next_prefix.assign(tokens.size(), kNoToken);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].size() < 2) continue;
        const bool placed = i < states.state.size() && states.state[i] != kDaacNone;
        if (placed) {
            const std::uint32_t p = states.prefix_output[i];
            out.next_prefix[i] = p == kDaacNone || p >= a.patterns.size() ? kNoToken
                                                                          : a.patterns[p].value;
        } else {
            const std::string& t = tokens[i];
            out.next_prefix[i] =
                backtracking_next_token(a, std::string_view(t).substr(0, t.size() - 1));
        }
    }
    out.token_states = std::move(states.state);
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
    // The pair test below reads the records; their splits are filled in as they are settled.
    enc.tokens.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto id = static_cast<TokenId>(i);
        enc.tokens[i] = BacktrackingToken{id, id, kNoToken, enc.token_lengths[i]};
    }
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
            enc.tokens[i].left = chosen->left;
            enc.tokens[i].right = chosen->right;
            enc.pair_map.insert_or_assign(pair_key(chosen->left, chosen->right), id);
        }
    }
    BacktrackingAutomaton built = build_backtracking_automaton(decode_table, &reachable);
    enc.automaton = std::move(built.automaton);
    enc.next_prefix = std::move(built.next_prefix);
    enc.word_map = build_word_map(entries);
    enc.base_count = base_count;
    derive_backtracking_fields(enc, decode_table, &built.token_states);
    return {std::move(enc), std::move(decode_table)};
}

bool backtracking_joined_pairs_matched(const BacktrackingEncoder& enc,
                                       const std::vector<std::string>& tokens,
                                       const std::vector<std::uint32_t>* token_states) {
    const DaacAutomaton& a = enc.automaton;
    const std::size_t count = tokens.size();
    if (a.units.empty() || a.units.size() <= kDaacRoot) return false;
    const bool known = token_states != nullptr && token_states->size() == count;
    // The state token i spells: as the build reported it (a token it left out reports nowhere,
    // so it counts for nothing below), else by walking.
    auto state_of = [&](std::size_t i) {
        if (known) {
            const std::uint32_t s = (*token_states)[i];
            return s < a.units.size() ? s : kDaacNone;
        }
        return spell(a, kDaacRoot, tokens[i]);
    };
    // Each output state that the bytes of its own token reach; the outputs are distinct, so
    // when they are as many as the output states, every output state spells its token.
    std::size_t spelled = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t s = state_of(i);
        if (s != kDaacNone && a.units[s].output == i) ++spelled;
    }
    std::size_t outputs = 0;
    for (std::size_t s = 0; s < a.units.size(); ++s) {
        if (a.units[s].output != kDaacNone) ++outputs;
    }
    if (spelled != outputs) return false;
    for (const auto& entry : enc.pair_map) {
        const std::uint64_t left = entry.first >> 32;
        const std::uint64_t right = entry.first & 0xFFFFFFFFu;
        if (left >= count || right >= count) return false;
        std::uint32_t s = kDaacNone;
        // A merged token whose bytes are its two parts joined spells the state they spell
        // together: its known state answers without walking.
        const std::uint64_t merged = entry.second;
        if (known && merged < count && spells_joined(tokens[merged], tokens[left], tokens[right])) {
            s = state_of(merged);
            if (s == kDaacNone) s = spell(a, kDaacRoot, tokens[merged]);
        } else {
            // A left token the build left out may still spell a state.
            s = state_of(left);
            if (s == kDaacNone && known) s = spell(a, kDaacRoot, tokens[left]);
            if (s != kDaacNone) s = spell(a, s, tokens[right]);
        }
        if (s == kDaacNone || a.units[s].output == kDaacNone) return false;
    }
    return true;
}

void reset_pair_cache(PairCache& cache, std::size_t token_count) {
    const auto bits = static_cast<unsigned>(std::bit_width(token_count));
    cache.id_bits = std::max(bits, PairCache::kMinIdBits);
    if (cache.id_bits > PairCache::kMaxIdBits) {
        cache.entries.reset();
        return;
    }
    cache.entries = std::make_unique<std::atomic<std::uint32_t>[]>(PairCache::kEntries);
    for (std::size_t i = 0; i < PairCache::kEntries; ++i)
        cache.entries[i].store(0, std::memory_order_relaxed);
}

namespace {

// The fields derived from the tables alone; the run table, which encodes with the finished
// encoder, comes after them.
void derive_backtracking_tables(BacktrackingEncoder& enc, const std::vector<std::string>& tokens,
                                const std::vector<std::uint32_t>* token_states) {
    enc.serial = 0;  // no piece-cache entries of the fields being replaced
    enc.pair_filter = build_pair_filter(enc.pair_map);
    enc.tokens = backtracking_token_records(enc.split_table, enc.next_prefix, enc.token_lengths);
    enc.walk = backtracking_walk_units(enc.automaton);
    reset_pair_cache(enc.pair_cache, enc.tokens.size());
    enc.patterns_are_ids = automaton_patterns_are_ids(enc.automaton, enc.token_lengths);
    enc.joined_pairs_matched = backtracking_joined_pairs_matched(enc, tokens, token_states);
}

void derive_backtracking_runs(BacktrackingEncoder& enc) {
    rebuild_run_table(enc.runs, [&](std::string_view piece, std::vector<TokenId>& out) {
        encode_backtracking_piece_into(enc, piece, out);
    });
    enc.serial = next_encoder_serial();
}

}  // namespace

std::vector<BacktrackingToken> backtracking_token_records(
    const SplitTable& split_table, const NextPrefixTable& next_prefix,
    const std::vector<std::uint32_t>& token_lengths) {
    const std::size_t count = token_lengths.size();
    std::vector<BacktrackingToken> records(count);
    for (std::size_t i = 0; i < count; ++i) {
        BacktrackingToken& t = records[i];
        const auto id = static_cast<TokenId>(i);
        const SplitPair split = i < split_table.size() ? split_table[i] : SplitPair{id, id};
        t.left = split.left;
        t.right = split.right;
        t.next_prefix = i < next_prefix.size() ? next_prefix[i] : kNoToken;
        t.length = token_lengths[i];
    }
    return records;
}

std::vector<WalkUnit> backtracking_walk_units(const DaacAutomaton& automaton) {
    const auto& units = automaton.units;
    std::vector<WalkUnit> walk(units.size());
    for (std::size_t t = 0; t < units.size(); ++t) {
        walk[t].base = units[t].base;
        walk[t].check = units[t].check;
        walk[t].output = units[t].output;
        // A unit is a child when its check names a parent whose base leads back to it.
        const std::uint32_t parent = units[t].check;
        if (parent == 0 || parent >= units.size() || t == kDaacRoot) continue;
        const std::uint32_t label = static_cast<std::uint32_t>(t) ^ units[parent].base;
        if (label < 256) walk[parent].children |= std::uint32_t{1} << (label & 31);
    }
    return walk;
}

namespace {

// backtracking_joined_pairs_matched for a pair map made of a checked split table (each id's
// split maps to the id, and spells its bytes): the two parts of a pair joined are the merged
// token itself, whose state is known, so one pass in id order reads each state once.
bool joined_pairs_matched_by_splits(const BacktrackingEncoder& enc,
                                    const std::vector<std::string>& tokens,
                                    const std::vector<std::uint32_t>& token_states) {
    const DaacAutomaton& a = enc.automaton;
    const std::size_t count = tokens.size();
    const std::size_t n = a.units.size();
    if (n <= kDaacRoot || token_states.size() != count || enc.split_table.size() != count)
        return false;
    std::size_t spelled = 0;
    bool matched = true;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t s = token_states[i];
        if (s >= n) s = kDaacNone;
        if (s != kDaacNone && a.units[s].output == i) ++spelled;
        const SplitPair split = enc.split_table[i];
        if (i < enc.base_count || (split.left == i && split.right == i) || !matched) continue;
        if (s == kDaacNone) s = spell(a, kDaacRoot, tokens[i]);
        if (s == kDaacNone || a.units[s].output == kDaacNone) matched = false;
    }
    std::size_t outputs = 0;
    for (const DaacUnit& u : a.units) outputs += u.output != kDaacNone;
    return matched && spelled == outputs;
}

}  // namespace

void complete_backtracking_encoder(BacktrackingEncoder& enc,
                                   const std::vector<std::string>& tokens,
                                   const std::vector<std::uint32_t>* token_states) {
    reset_pair_cache(enc.pair_cache, enc.tokens.size());
    enc.patterns_are_ids = automaton_patterns_are_ids(enc.automaton, enc.token_lengths);
    enc.joined_pairs_matched =
        token_states != nullptr
            ? joined_pairs_matched_by_splits(enc, tokens, *token_states)
            : backtracking_joined_pairs_matched(enc, tokens, token_states);
    derive_backtracking_runs(enc);
}

void derive_backtracking_fields(BacktrackingEncoder& enc, const std::vector<std::string>& tokens,
                                const std::vector<std::uint32_t>* token_states) {
    derive_backtracking_tables(enc, tokens, token_states);
    derive_backtracking_runs(enc);
}

PairFilter build_pair_filter(const PairMap& pair_map) {
    PairFilter filter;
    if (pair_map.empty()) return filter;
    // About one slot per pair (a larger table leaves the caches); ids scaled so that every
    // stored value fits kMaxMerged.
    std::size_t slots = 256;
    while (slots < pair_map.size()) slots *= 2;
    TokenId max_merged = 0;
    for (const auto& entry : pair_map) max_merged = std::max(max_merged, entry.second);
    while ((max_merged >> filter.shift) > PairFilter::kMaxMerged) ++filter.shift;
    filter.slots.assign(slots, PairFilter::kEmpty);
    filter.hash_shift = static_cast<std::uint8_t>(64 - std::countr_zero(slots));
    for (const auto& [key, merged] : pair_map) {
        const PairFilterPlace place = pair_filter_place(key, filter.hash_shift);
        std::uint16_t& v = filter.slots[place.slot];
        const auto q = static_cast<std::uint16_t>(merged >> filter.shift);
        if (v == PairFilter::kEmpty) {
            v = static_cast<std::uint16_t>(place.fingerprint << 8 | q);
        } else {
            v = static_cast<std::uint16_t>(PairFilter::kSeveralKeys << 8 |
                                           std::min<std::uint16_t>(v & 0xFFu, q));
        }
    }
    return filter;
}

PairMap pair_map_from_split_table(const SplitTable& split_table, std::uint64_t base_count) {
    PairMap map;
    if (base_count < split_table.size()) map.reserve(split_table.size() - base_count);
    for (std::uint64_t id = base_count; id < split_table.size(); ++id) {
        const SplitPair& s = split_table[id];
        if (s.left == id && s.right == id) continue;  // no merge makes it
        map.insert_or_assign(pair_key(s.left, s.right), static_cast<TokenId>(id));
    }
    return map;
}

BacktrackingEncoder backtracking_encoder_from_tkz(
    SplitTable split_table, PairMap pair_map, std::vector<std::uint32_t> token_lengths,
    DaacAutomaton automaton, NextPrefixTable next_prefix, std::uint64_t base_count,
    const std::vector<std::string>& tokens, const std::vector<std::uint32_t>* token_states) {
    BacktrackingEncoder enc;
    enc.split_table = std::move(split_table);
    enc.token_lengths = std::move(token_lengths);
    enc.automaton = std::move(automaton);
    enc.next_prefix = std::move(next_prefix);
    enc.pair_map = std::move(pair_map);
    enc.base_count = base_count;
    // The word map and the derived tables need nothing of each other: a large vocabulary's
    // load builds them side by side.
    run_scoped<char>(2, [&](std::size_t part) {
        if (part == 0) enc.word_map = word_map_from_tokens(tokens);
        else derive_backtracking_tables(enc, tokens, token_states);
        return char{0};
    });
    derive_backtracking_runs(enc);
    return enc;
}

std::vector<std::uint32_t> leftmost_token_states(const DaacAutomaton& automaton,
                                                 std::size_t token_count) {
    std::vector<std::uint32_t> states(token_count, kDaacNone);
    const auto& units = automaton.units;
    const auto& patterns = automaton.patterns;
    for (std::size_t s = kDaacRoot; s < units.size(); ++s) {
        const std::uint32_t o = units[s].output;
        if (o == kDaacNone || o >= patterns.size()) continue;
        const std::uint32_t value = patterns[o].value;
        if (value < token_count) states[value] = static_cast<std::uint32_t>(s);
    }
    return states;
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

// Whether every link leads to a shorter token or to the id itself: then chains end.
template <class Link>
bool parts_shorten(std::size_t count, const Link& link,
                   const std::vector<std::uint32_t>& token_lengths) {
    bool ok = true;
    for (std::size_t v = 0; v < count; ++v) {
        const TokenId next = link(static_cast<TokenId>(v));
        ok &= next == v || token_lengths[next] < token_lengths[v];
    }
    return ok;
}

}  // namespace

std::expected<void, std::string> validate_backtracking_tables(
    const SplitTable& split_table, const std::vector<std::uint32_t>& token_lengths,
    const NextPrefixTable& next_prefix, const std::vector<std::string>& tokens) {
    const std::size_t count = tokens.size();
    if (count >= kNoToken) return std::unexpected("too many tokens");
    if (token_lengths.size() != count || split_table.size() != count ||
        next_prefix.size() != count)
        return std::unexpected("backtracking tables differ in length from the vocabulary");
    for (std::size_t i = 0; i < count; ++i)
        if (token_lengths[i] != tokens[i].size())
            return std::unexpected("token length does not match the token");
    for (std::size_t i = 0; i < count; ++i) {
        const SplitPair s = split_table[i];
        if (s.left >= count || s.right >= count)
            return std::unexpected("split table id out of range");
        if (s.left == i && s.right == i) continue;
        if (!spells_joined(tokens[i], tokens[s.left], tokens[s.right]))
            return std::unexpected("split table entry does not spell its token");
    }
    // The pair test walks right parts of the left token and left parts of the right one. Parts
    // that are shorter than their token at every step (as built) end; anything else is walked.
    const auto right = [&](TokenId v) { return split_table[v].right; };
    const auto left = [&](TokenId v) { return split_table[v].left; };
    if (!(parts_shorten(count, right, token_lengths) && parts_shorten(count, left, token_lengths)) &&
        (!chains_end(count, right) || !chains_end(count, left)))
        return std::unexpected("split table chains form a cycle");
    for (std::size_t i = 0; i < count; ++i) {
        const TokenId p = next_prefix[i];
        if (p == kNoToken) continue;
        if (p >= count || tokens[p].empty() || tokens[p].size() >= tokens[i].size() ||
            tokens[i].compare(0, tokens[p].size(), tokens[p]) != 0)
            return std::unexpected("next prefix is not a shorter prefix of its token");
    }
    return {};
}

std::expected<void, std::string> validate_backtracking_patterns(
    const DaacAutomaton& automaton, const std::vector<std::string>& tokens) {
    // The encoder advances by the matched pattern's length.
    for (const DaacPattern& p : automaton.patterns)
        if (p.value >= tokens.size() || p.len != tokens[p.value].size())
            return std::unexpected("automaton pattern length differs from its token");
    return {};
}

std::expected<void, std::string> validate_backtracking_encoder(
    const BacktrackingEncoder& enc, const std::vector<std::string>& tokens,
    bool automaton_checked) {
    const std::size_t count = tokens.size();
    if (auto ok = validate_backtracking_tables(enc.split_table, enc.token_lengths,
                                               enc.next_prefix, tokens);
        !ok)
        return ok;
    for (const auto& [key, merged] : enc.pair_map)
        if (merged >= count || (key >> 32) >= count || (key & 0xFFFFFFFFu) >= count)
            return std::unexpected("pair map id out of range");
    if (!automaton_checked) {
        if (auto ok = daac_validate(enc.automaton, count); !ok)
            return std::unexpected(daac_error_text(ok.error()));
    }
    return validate_backtracking_patterns(enc.automaton, tokens);
}

namespace {

// The pair test. `budget` bounds the walk: every step moves to a shorter part of a or of b, so
// a walk longer than both tokens together only comes from damaged tables and ends there.
// joined_is_no_token: the bytes of a then b are known to spell no token, so the pair itself is
// no merge and its lookup is skipped.
inline bool pair_valid(const BacktrackingEncoder& enc, TokenId a, TokenId b,
                       std::uint64_t budget, bool joined_is_no_token = false) {
    const PairMap& pairs = enc.pair_map;
    if (pairs.empty()) return true;
    const BacktrackingToken* split = enc.tokens.data();
    const std::size_t n_split = enc.tokens.size();
    if (a >= n_split || b >= n_split) return true;
    // Without a filter every pair is looked up.
    const bool filtered = !enc.pair_filter.slots.empty();
    TokenId limit = kNoToken;
    bool first = joined_is_no_token;
    for (;;) {
        const std::uint64_t key = pair_key(a, b);
        bool look = !first;
        first = false;
        if (look && filtered) look = pair_filter_may_merge(enc.pair_filter, key, limit);
        if (look) {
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

namespace {

// Where the cache keeps the answer for (a, b), and what that entry holds when it is the answer.
struct PairAnswerPlace {
    std::atomic<std::uint32_t>* entry = nullptr;  // null: not remembered
    std::uint32_t tag = 0;
};

inline PairAnswerPlace pair_answer_place(const BacktrackingEncoder& enc, TokenId a, TokenId b) {
    const PairCache& cache = enc.pair_cache;
    const unsigned id_bits = cache.id_bits;
    if (cache.entries == nullptr || ((a | b) >> id_bits) != 0) return {};
    const unsigned key_bits = 2 * id_bits;
    const std::uint64_t mask = (std::uint64_t{1} << key_bits) - 1;
    // Multiplying by an odd number modulo 2^key_bits is a bijection whose top bits depend on
    // every bit of the pair.
    const std::uint64_t mixed = ((std::uint64_t{a} << id_bits | b) * 0x9E3779B97F4A7C15u) & mask;
    const unsigned tag_bits = key_bits - PairCache::kIndexBits;
    return {cache.entries.get() + (mixed >> tag_bits),
            PairCache::kUsed | static_cast<std::uint32_t>(mixed & ((std::uint64_t{1} << tag_bits) - 1))};
}

// The pair test through the encoder's cache.
inline bool cached_pair_valid(const BacktrackingEncoder& enc, TokenId a, TokenId b,
                              std::uint64_t budget, bool joined_is_no_token) {
    const PairAnswerPlace place = pair_answer_place(enc, a, b);
    if (place.entry == nullptr) return pair_valid(enc, a, b, budget, joined_is_no_token);
    const std::uint32_t seen = place.entry->load(std::memory_order_relaxed);
    if ((seen & ~PairCache::kValid) == place.tag) return (seen & PairCache::kValid) != 0;
    const bool valid = pair_valid(enc, a, b, budget, joined_is_no_token);
    place.entry->store(place.tag | (valid ? PairCache::kValid : 0), std::memory_order_relaxed);
    return valid;
}

}  // namespace

bool backtracking_pair_valid(const BacktrackingEncoder& enc, TokenId a, TokenId b) {
    const std::size_t n_len = enc.tokens.size();
    if (a >= n_len || b >= n_len) return true;
    return pair_valid(enc, a, b, std::uint64_t{enc.tokens[a].length} + enc.tokens[b].length + 4);
}

namespace {

// Pieces below this many bytes keep their working state on the stack.
constexpr std::size_t kStackBytes = 256;

struct Candidate {
    TokenId id = kNoToken;
    std::uint32_t len = 0;
    bool longest = false;  // the longest match at its position
};

// Working state of one call: `reachable` (n + 1 bits) and the tokens taken so far with the
// length each covers and whether it was the longest match there. The tokens lie end to end
// from the last dropped byte on, and only those may be undone, so each one's start is the
// position reached less the lengths after it.
struct Work {
    std::uint64_t* reachable;
    TokenId* ids;
    std::uint32_t* lens;
    bool* longest;
};

// The core loop. kAnchored: the automaton is leftmost, so the token that starts at a position
// is found by walking transitions from the root alone. kIds: pattern i is token i with its
// length, so a match needs no look at the pattern records. kJoined: joined_pairs_matched holds,
// so a token that was the longest match at its position forms no merge with the next one (the
// match would have been longer). Returns the number of ids.
template <bool kAnchored, bool kIds, bool kJoined>
std::size_t encode_core(const BacktrackingEncoder& enc, std::string_view text, Work w) {
    const std::size_t n = text.size();
    const BacktrackingToken* records = enc.tokens.data();
    const std::size_t count = enc.tokens.size();
    const DaacAutomaton& automaton = enc.automaton;
    const WalkUnit* walk = enc.walk.data();
    const std::size_t n_units = enc.walk.size();
    const DaacPattern* patterns = automaton.patterns.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::uint64_t* const reachable = w.reachable;
    TokenId* const ids = w.ids;
    std::uint32_t* const lens = w.lens;
    bool* const longest = w.longest;

    // The token that starts at pos and its length (the length of what the automaton matched,
    // so it always fits the text), or no token.
    auto next_token = [&](std::size_t pos) -> Candidate {
        if constexpr (kAnchored) {
            std::uint32_t s = kDaacRoot;
            std::uint32_t base = walk[kDaacRoot].base;
            std::uint32_t children = walk[kDaacRoot].children;
            std::uint32_t best = kDaacNone;
            const unsigned char* p = bytes + pos;
            const unsigned char* best_end = p;
            const unsigned char* const stop = bytes + n;
            // The unit reached holds both the check and the next base: one load per byte.
            while (p != stop) {
                const unsigned char ch = *p++;
                if (((children >> (ch & 31)) & 1) == 0) break;
                const std::uint32_t t = base ^ ch;
                if (t >= n_units) break;
                const WalkUnit& u = walk[t];
                if (u.check != s) break;
                s = t;
                base = u.base;
                children = u.children;
                if (u.output != kDaacNone) {
                    best = u.output;
                    best_end = p;
                }
            }
            if (best == kDaacNone) return {};
            if constexpr (kIds) {
                // The length walked is the token's length when the patterns are the ids.
                if (best >= count) return {};
                return {best, static_cast<std::uint32_t>(best_end - (bytes + pos)), true};
            }
            const DaacPattern& found = patterns[best];
            if (found.value >= count || found.len == 0 || found.len > n - pos) return {};
            return {found.value, found.len};
        } else {
            const TokenId c = backtracking_next_token(automaton, text.substr(pos));
            if (c >= count || records[c].length == 0 || records[c].length > n - pos) return {};
            return {c, records[c].length};
        }
    };

    // ids[stretch, k) may still be undone; those before are final.
    std::size_t k = 0;
    std::size_t stretch = 0;
    std::size_t pos = 0;
    Candidate c = next_token(0);
    for (;;) {
        if (c.id == kNoToken) {
            if (pos >= n) return k;
            // No token starts here: drop the byte, keep what came before it.
            ++pos;
            stretch = k;
            c = next_token(pos);
            continue;
        }
        // c, then ever shorter prefixes of it, until one fits.
        for (;;) {
            const std::size_t end = pos + c.len;
            bool fits = (reachable[end >> 6] >> (end & 63)) & 1u;
            if (fits && k != stretch) {
                const std::uint64_t budget = std::uint64_t{lens[k - 1]} + c.len + 4;
                fits = cached_pair_valid(enc, ids[k - 1], c.id, budget,
                                         kJoined && longest[k - 1]);
            }
            if (fits) {
                ids[k] = c.id;
                lens[k] = c.len;
                longest[k] = c.longest;
                ++k;
                pos = end;
                c = next_token(pos);
                break;
            }
            const TokenId shorter = records[c.id].next_prefix;
            if (shorter < count && records[shorter].length != 0 &&
                records[shorter].length < c.len) {
                c = {shorter, records[shorter].length, false};
                continue;
            }
            // Nothing fits at pos: no token may end here any more; undo the last one.
            reachable[pos >> 6] &= ~(std::uint64_t{1} << (pos & 63));
            if (k == stretch) {
                // Nothing left to undo: give the byte up as if no token started here.
                ++pos;
                c = next_token(pos);
                break;
            }
            --k;
            c = {ids[k], lens[k], false};
            pos -= lens[k];
            break;
        }
    }
}

void encode_slice(const BacktrackingEncoder& enc, std::string_view text,
                  std::vector<TokenId>& out) {
    const std::size_t n = text.size();
    const std::size_t words = (n + 64) / 64;
    std::array<std::uint64_t, kStackBytes / 64 + 1> local_reachable;
    std::array<TokenId, kStackBytes> local_ids;
    std::array<std::uint32_t, kStackBytes> local_lens;
    std::array<bool, kStackBytes> local_longest;
    std::unique_ptr<std::uint64_t[]> heap_reachable;
    std::unique_ptr<TokenId[]> heap_ids;
    std::unique_ptr<std::uint32_t[]> heap_lens;
    std::unique_ptr<bool[]> heap_longest;
    Work w{local_reachable.data(), local_ids.data(), local_lens.data(), local_longest.data()};
    if (n >= kStackBytes) {
        // Room for one token per byte, left uninitialised: only the pages of the tokens taken
        // are ever touched, so a text of long tokens costs memory by its tokens, not its bytes.
        heap_reachable = std::make_unique_for_overwrite<std::uint64_t[]>(words);
        heap_ids = std::make_unique_for_overwrite<TokenId[]>(n);
        heap_lens = std::make_unique_for_overwrite<std::uint32_t[]>(n);
        heap_longest = std::make_unique_for_overwrite<bool[]>(n);
        w = Work{heap_reachable.get(), heap_ids.get(), heap_lens.get(), heap_longest.get()};
    }
    std::fill(w.reachable, w.reachable + words, ~std::uint64_t{0});
    const MatchKind kind = enc.automaton.match_kind;
    std::size_t k;
    if ((kind != MatchKind::LeftmostLongest && kind != MatchKind::LeftmostFirst) ||
        enc.walk.size() != enc.automaton.units.size() || enc.walk.size() <= kDaacRoot)
        k = encode_core<false, false, false>(enc, text, w);
    else if (!enc.patterns_are_ids)
        k = encode_core<true, false, false>(enc, text, w);
    else if (enc.joined_pairs_matched)
        k = encode_core<true, true, true>(enc, text, w);
    else
        k = encode_core<true, true, false>(enc, text, w);
    out.insert(out.end(), w.ids, w.ids + k);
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

void encode_backtracking_walk_into(const BacktrackingEncoder& enc, std::string_view slice,
                                   std::vector<TokenId>& out) {
    if (!slice.empty()) encode_slice(enc, slice, out);
}

void encode_backtracking_piece_into(const BacktrackingEncoder& enc, std::string_view piece,
                                    std::vector<TokenId>& out) {
    if (piece.empty() || word_lookup(enc, piece, out)) return;
    if (run_table_lookup(enc.runs, piece, out)) return;
    if (piece.size() <= kCachedPieceBytes) {
        encode_cached(&enc, enc.serial, piece, out,
                      [&](std::string_view p, std::vector<TokenId>& o) { encode_slice(enc, p, o); });
        return;
    }
    if (piece.size() < kLongPieceBytes) {
        encode_slice(enc, piece, out);
        return;
    }
    encode_backtracking_long_into(enc, piece, out);
}

}  // namespace vorix
