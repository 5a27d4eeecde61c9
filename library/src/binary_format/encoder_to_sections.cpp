#include "binary_format/encoder_to_sections.h"

#include <type_traits>

#include "binary_format/merge_data.h"
#include "binary_format/prefix_data.h"
#include "daac/serialize.h"

namespace vorix {

namespace {

template <class>
inline constexpr bool kAlwaysFalse = false;

// merged_token_count and base_count of a BPE encoder. The first is never read back; it is
// written as 0 when base_count exceeds the vocabulary rather than wrapped.
std::expected<void, BinaryFormatError> bpe_counts(ModelSections& sections,
                                                  std::uint64_t vocab_count,
                                                  std::uint64_t base_count) {
    if (base_count > 0xFFFFFFFFu || vocab_count > 0xFFFFFFFFu)
        return std::unexpected(invalid_data(kTooLargeForFormat));
    sections.base_count = static_cast<std::uint32_t>(base_count);
    sections.merged_token_count =
        static_cast<std::uint32_t>(vocab_count > base_count ? vocab_count - base_count : 0);
    return {};
}

}  // namespace

std::expected<ModelSections, BinaryFormatError> encoder_to_sections(const Encoder& encoder) {
    return std::visit(
        [](const auto& model) -> std::expected<ModelSections, BinaryFormatError> {
            using T = std::decay_t<decltype(model)>;
            ModelSections sections;
            if constexpr (std::is_same_v<T, BacktrackingEncoder>) {
                sections.merge_data = write_split_data(model.split_table);
                sections.daac_data = daac_to_bytes(model.automaton);
                sections.prefix_data = write_u32_list(model.next_prefix);
                if (auto ok = bpe_counts(sections, model.split_table.size(), model.base_count);
                    !ok)
                    return std::unexpected(std::move(ok.error()));
            } else if constexpr (std::is_same_v<T, SimpleEncoder> ||
                                 std::is_same_v<T, SentencePieceEncoder>) {
                sections.merge_data = write_merge_data(model.merge_map);
                if (auto ok = bpe_counts(sections, model.vocab_count, model.base_count); !ok)
                    return std::unexpected(std::move(ok.error()));
            }
            // WordPiece (type 2) joins here: merge_data = write_wordpiece_config of its unk_id,
            // prefix and max_input_chars_per_word; daac_data = its automaton (with the
            // continuation state); base_count = its vocab_count; merged_token_count 0.
            // Unigram (type 4): merge_data = write_unigram_config of its vocab_count, unk_id,
            // byte table, scores and u16 token lengths (refuse a token of 64 KiB or more);
            // daac_data = its automaton; base_count = its vocab_count; merged_token_count 0.
            else {
                static_assert(kAlwaysFalse<T>, "encoder without its file sections");
            }
            return sections;
        },
        encoder.model);
}

}  // namespace vorix
