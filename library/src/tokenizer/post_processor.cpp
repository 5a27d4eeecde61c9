/*
 * Places the special tokens of four post-processor kinds around one sequence or a pair. It also
 * reports how many there are, how many lead a single sequence, and whether an id is one of them.
 * Every function switches on the variant index: 0 adds nothing, 1 wraps with cls and sep, 2 puts
 * bos before, and 3 takes its ids from the template's six lists. The pair builder also yields type
 * ids: 0 for the first sequence and its tokens, 1 for the second's.
 */
#include "tokenizer/post_processor.h"

#include <algorithm>

#include "common/checked_size.h"

namespace vorix {

namespace {

// Appends `ids` to `out` and `ids.size()` copies of `type` to `types`.
void put(std::vector<TokenId>& out, std::vector<std::uint8_t>& types,
         const std::vector<TokenId>& ids, std::uint8_t type) {
    out.insert(out.end(), ids.begin(), ids.end());
    types.insert(types.end(), ids.size(), type);
}

bool contains(const std::vector<TokenId>& ids, TokenId id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::vector<TokenId> post_process_single(const PostProcessor& pp, std::vector<TokenId> ids) {
    post_process_single_in_place(pp, ids);
    return ids;
}

void post_process_single_in_place(const PostProcessor& pp, std::vector<TokenId>& ids) {
    switch (pp.index()) {
        case 0:
            return;
        case 1: {
            const ClsSep& p = std::get<ClsSep>(pp);
            // Saturating addition keeps a huge size from wrapping to a small reserve. For example,
            // [5, 6] with cls 101 and sep 102 becomes [101, 5, 6, 102].
            ids.reserve(saturating_add(ids.size(), 2));
            ids.insert(ids.begin(), p.cls);
            ids.push_back(p.sep);
            return;
        }
        case 2:
            // A single sequence gets only a leading bos and nothing after it.
            ids.insert(ids.begin(), std::get<Bos>(pp).bos);
            return;
        default: {
            const Template& t = std::get<Template>(pp);
            ids.reserve(saturating_add(ids.size(), t.single_prefix.size() + t.single_suffix.size()));
            ids.insert(ids.begin(), t.single_prefix.begin(), t.single_prefix.end());
            ids.insert(ids.end(), t.single_suffix.begin(), t.single_suffix.end());
            return;
        }
    }
}

std::pair<std::vector<TokenId>, std::vector<std::uint8_t>> post_process_pair(
    const PostProcessor& pp, const std::vector<TokenId>& first, const std::vector<TokenId>& second) {
    std::vector<TokenId> ids;
    std::vector<std::uint8_t> types;
    // Room for three specials, the most ClsSep adds. A template with more makes the vectors grow.
    const std::size_t n = saturating_add(saturating_add(first.size(), second.size()), 3);
    ids.reserve(n);
    types.reserve(n);
    switch (pp.index()) {
        case 0:
            put(ids, types, first, 0);
            put(ids, types, second, 1);
            break;
        case 1: {
            const ClsSep& p = std::get<ClsSep>(pp);
            put(ids, types, {p.cls}, 0);
            put(ids, types, first, 0);
            put(ids, types, {p.sep}, 0);
            // For example, first [5] and second [7] give ids [cls, 5, sep, 7, sep] and types [0,
            // 0, 0, 1, 1].
            put(ids, types, second, 1);
            put(ids, types, {p.sep}, 1);
            break;
        }
        case 2: {
            const Bos& p = std::get<Bos>(pp);
            put(ids, types, {p.bos}, 0);
            put(ids, types, first, 0);
            // Each sequence gets its own bos, and the second bos is typed 1.
            put(ids, types, {p.bos}, 1);
            put(ids, types, second, 1);
            break;
        }
        default: {
            const Template& t = std::get<Template>(pp);
            put(ids, types, t.pair_first_prefix, 0);
            put(ids, types, first, 0);
            put(ids, types, t.pair_first_suffix, 0);
            put(ids, types, t.pair_second_prefix, 1);
            put(ids, types, second, 1);
            put(ids, types, t.pair_second_suffix, 1);
            break;
        }
    }
    return {std::move(ids), std::move(types)};
}

std::uint64_t num_special_tokens_to_add(const PostProcessor& pp, bool is_pair) {
    switch (pp.index()) {
        case 0:
            return 0;
        case 1:
            // These counts match what the builders above insert: cls and sep, plus a second sep
            // for a pair.
            return is_pair ? 3 : 2;
        case 2:
            return is_pair ? 2 : 1;
        default: {
            const Template& t = std::get<Template>(pp);
            // A template with single prefix [1] and suffix [2, 3] gives 3.
            if (!is_pair) return t.single_prefix.size() + t.single_suffix.size();
            return t.pair_first_prefix.size() + t.pair_first_suffix.size() +
                   t.pair_second_prefix.size() + t.pair_second_suffix.size();
        }
    }
}

std::uint64_t single_prefix_length(const PostProcessor& pp) {
    switch (pp.index()) {
        case 0:
            return 0;
        case 1:
        case 2:
            // ClsSep and Bos each place exactly one token before a single sequence.
            return 1;
        default:
            return std::get<Template>(pp).single_prefix.size();
    }
}

bool is_special_id(const PostProcessor& pp, TokenId id) {
    switch (pp.index()) {
        case 0:
            return false;
        case 1: {
            const ClsSep& p = std::get<ClsSep>(pp);
            return id == p.cls || id == p.sep;
        }
        case 2:
            return id == std::get<Bos>(pp).bos;
        default: {
            const Template& t = std::get<Template>(pp);
            // An id counts as special if it is in any of the six lists, so pair-only ids are
            // included when a single sequence is checked.
            return contains(t.single_prefix, id) || contains(t.single_suffix, id) ||
                   contains(t.pair_first_prefix, id) || contains(t.pair_first_suffix, id) ||
                   contains(t.pair_second_prefix, id) || contains(t.pair_second_suffix, id);
        }
    }
}

}  // namespace vorix
