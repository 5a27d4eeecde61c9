/*
 * Carries out the last steps of encoding. It works out how many ids truncation may keep, cuts
 * single or paired id lists, and wraps ids in an Encoding whose attention mask is all ones. It
 * also pads that Encoding to a target length. Truncation works on bare id lists, so it runs before
 * the Encoding is built. pad_encoding keeps the lists of one length by padding each with its own
 * value on the same side.
 */
#include "tokenizer/finishing.h"

#include <algorithm>
#include <limits>

#include "common/checked_size.h"

namespace vorix {

namespace {

// Removes n ids from the end (right) or the start (left).
void cut(std::vector<TokenId>& ids, std::size_t n, Direction direction) {
    // Asking for more than the list holds empties it rather than cutting past its start.
    n = std::min(n, ids.size());
    if (direction == Direction::Right) ids.resize(ids.size() - n);
    else ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

std::uint64_t truncation_target(std::uint64_t max_length, std::uint64_t special_tokens) {
    // 5 special tokens with max_length 3 gives 0 rather than a wrapped value.
    return max_length > special_tokens ? max_length - special_tokens : 0;
}

void truncate_single(std::vector<TokenId>& ids, std::uint64_t target, Direction direction) {
    if (ids.size() <= target) return;
    cut(ids, ids.size() - target, direction);
}

void truncate_pair(std::vector<TokenId>& first, std::vector<TokenId>& second,
                   std::uint64_t target, TruncationStrategy strategy, Direction direction) {
    // Summed in 64 bits, so two lists near the size_t limit do not wrap on 32-bit targets.
    const std::uint64_t total = std::uint64_t{first.size()} + second.size();
    if (total <= target) return;
    std::uint64_t excess = total - target;
    switch (strategy) {
        case TruncationStrategy::OnlyFirst:
            // An Only strategy cuts at most the whole named list. Excess beyond that list is not
            // taken from the other, so the pair can stay over target.
            cut(first, static_cast<std::size_t>(std::min<std::uint64_t>(excess, first.size())),
                direction);
            return;
        case TruncationStrategy::OnlySecond:
            cut(second, static_cast<std::size_t>(std::min<std::uint64_t>(excess, second.size())),
                direction);
            return;
        case TruncationStrategy::LongestFirst:
            break;
    }
    // Cut the longer list down to the shorter one, then take one id from each in turn, the
    // first list first. Worked out on lengths so each list is cut once.
    std::uint64_t a = first.size(), b = second.size();
    if (a < b) {
        std::uint64_t n = std::min(b - a, excess);
        b -= n;
        excess -= n;
    } else if (a > b) {
        std::uint64_t n = std::min(a - b, excess);
        a -= n;
        excess -= n;
    }
    // The first list gives the odd id. For example, lengths 6 and 4 with target 6 give excess 4; 2
    // evens them to 4 and 4, and the remaining 2 leave 3 and 3.
    a -= (excess + 1) / 2;
    b -= excess / 2;
    cut(first, static_cast<std::size_t>(first.size() - a), direction);
    cut(second, static_cast<std::size_t>(second.size() - b), direction);
}

Encoding encoding_from_ids(std::vector<TokenId> ids) {
    Encoding e;
    // Every id is attended and of type 0.
    e.attention_mask.assign(ids.size(), 1);
    e.type_ids.assign(ids.size(), 0);
    e.ids = std::move(ids);
    return e;
}

Encoding encoding_from_ids_and_offsets(std::vector<TokenId> ids, std::vector<Offset> offsets) {
    Encoding e = encoding_from_ids(std::move(ids));
    e.offsets = std::move(offsets);
    return e;
}

// The caller supplies type_ids, and they must match ids in length.
Encoding encoding_from_pair_ids(std::vector<TokenId> ids, std::vector<std::uint8_t> type_ids) {
    Encoding e;
    e.attention_mask.assign(ids.size(), 1);
    e.ids = std::move(ids);
    e.type_ids = std::move(type_ids);
    return e;
}

namespace {

template <class T>
void pad_list(std::vector<T>& list, std::size_t k, const T& value, Direction direction) {
    if (direction == Direction::Right) list.insert(list.end(), k, value);
    else list.insert(list.begin(), k, value);
}

}  // namespace

void pad_encoding(Encoding& encoding, std::uint64_t target, const PaddingParams& params) {
    if (encoding.ids.size() >= target) return;
    // Checks the total size before any insert: each entry costs an id, a mask byte and a type
    // byte, plus an offset when offsets are kept.
    check_allocation(static_cast<std::size_t>(std::min<std::uint64_t>(
                         target, std::numeric_limits<std::size_t>::max())),
                     sizeof(TokenId) + 2 + (encoding.offsets.empty() ? 0 : sizeof(Offset)));
    const auto k = static_cast<std::size_t>(target - encoding.ids.size());
    pad_list(encoding.ids, k, params.pad_id, params.direction);
    pad_list(encoding.attention_mask, k, std::uint8_t{0}, params.direction);
    pad_list(encoding.type_ids, k, params.pad_type_id, params.direction);
    // Empty offsets stay empty, keeping Encoding's rule that offsets is empty or of the ids'
    // length.
    if (!encoding.offsets.empty()) pad_list(encoding.offsets, k, Offset{0, 0}, params.direction);
}

std::uint64_t batch_padding_target(const PaddingParams& params, std::uint64_t longest) {
    // A fixed length overrides the longest encoding.
    std::uint64_t target =
        params.strategy.kind == PaddingStrategyKind::Fixed ? params.strategy.length : longest;
    const std::uint64_t m = params.pad_to_multiple_of.value_or(0);
    // For example, target 100 with a multiple of 8 gives up = 4 and target 104. Near the top of
    // the range it saturates instead.
    if (m != 0 && target % m != 0) {
        const std::uint64_t up = m - target % m;
        target = target > std::numeric_limits<std::uint64_t>::max() - up
                     ? std::numeric_limits<std::uint64_t>::max()
                     : target + up;
    }
    return target;
}

}  // namespace vorix
