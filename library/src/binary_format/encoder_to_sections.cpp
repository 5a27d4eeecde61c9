#include "binary_format/encoder_to_sections.h"

#include <algorithm>
#include <optional>
#include <type_traits>

#include "binary_format/byte_table_data.h"
#include "binary_format/header.h"
#include "binary_format/merge_data.h"
#include "binary_format/prefix_data.h"
#include "binary_format/unigram_config.h"
#include "binary_format/vocab_index.h"
#include "binary_format/wordpiece_config.h"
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

// The reader enters the split of every id from the file's base count on into the pair map. The
// encoder's pair map holds the split of every token that a merge makes, which may lie below its
// base count (a tokenizer.json's base count is the id of its first merge, and merges need not
// come in id order): the base count written is the first id with a split, when that is lower.
// Returns that count, or nothing when even then the reader's pair map would differ.
std::optional<std::uint64_t> base_count_for_pair_map(const BacktrackingEncoder& model) {
    const SplitTable& split = model.split_table;
    std::uint64_t base = model.base_count;
    for (std::uint64_t id = 0; id < std::min<std::uint64_t>(base, split.size()); ++id) {
        if (split[id].left != id || split[id].right != id) {
            base = id;
            break;
        }
    }
    const PairMap implied = pair_map_from_split_table(split, base);
    if (implied.size() != model.pair_map.size()) return std::nullopt;
    for (const auto& [key, merged] : implied) {
        const auto it = model.pair_map.find(key);
        if (it == model.pair_map.end() || it->second != merged) return std::nullopt;
    }
    return base;
}

// The encoder looks a whole piece up among its tokens before it merges. A version 11 reader
// keeps only the tokens of up to 16 bytes for that lookup: a longer token must come out of its
// own merges unchanged, else the file needs the lookup of every length.
bool long_pieces_need_whole_lookup(const SentencePieceEncoder& model, const DecoderVocab& vocab) {
    RadixHeap heap;
    for (std::size_t i = 0; i < vocab_size(vocab); ++i) {
        const std::string_view token = token_view(vocab, static_cast<TokenId>(i));
        if (token.size() <= kWordMapMaxLen) continue;
        const auto it = model.pieces_map.find(token);
        if (it == model.pieces_map.end() || it->second != i) continue;  // a later id has it
        std::vector<MergeSymbol> symbols = sentencepiece_build_symbols(model, token);
        heap = RadixHeap{};
        sentencepiece_seed_heap(model, symbols, heap);
        sentencepiece_run_merges(model, symbols, heap);
        std::size_t living = 0;
        TokenId only = kNoToken;
        for (const MergeSymbol& s : symbols) {
            if (s.id == kNoToken) continue;
            ++living;
            only = s.id;
        }
        if (living != 1 || only != i) return true;
    }
    return false;
}

}  // namespace

std::expected<ModelSections, BinaryFormatError> encoder_to_sections(const Encoder& encoder,
                                                                    const DecoderVocab& vocab) {
    return std::visit(
        [&](const auto& model) -> std::expected<ModelSections, BinaryFormatError> {
            using T = std::decay_t<decltype(model)>;
            ModelSections sections;
            sections.version = kWrittenVersion;
            if constexpr (std::is_same_v<T, BacktrackingEncoder>) {
                const std::optional<std::uint64_t> base = base_count_for_pair_map(model);
                if (!base) return std::unexpected(invalid_data(kPairMapNotStorable));
                sections.merge_data = write_split_data(model.split_table);
                sections.daac_data = daac_to_bytes(model.automaton);
                sections.prefix_data = write_u32_list(model.next_prefix);
                if (auto ok = bpe_counts(sections, model.split_table.size(), *base); !ok)
                    return std::unexpected(std::move(ok.error()));
            } else if constexpr (std::is_same_v<T, SimpleEncoder> ||
                                 std::is_same_v<T, SentencePieceEncoder>) {
                sections.merge_data = write_merge_data(model.merge_map);
                if (auto ok = bpe_counts(sections, model.vocab_count, model.base_count); !ok)
                    return std::unexpected(std::move(ok.error()));
                // daac_data, unused by the SentencePiece-style encoder, holds its byte table when
                // the reader would build another encoder; other files stay as earlier readers
                // know them.
                if constexpr (std::is_same_v<T, SentencePieceEncoder>) {
                    if (derived_byte_table(vocab, model.merge_map) != model.byte_table ||
                        long_pieces_need_whole_lookup(model, vocab)) {
                        sections.daac_data = write_byte_table_data(model.byte_table);
                        sections.version = kByteTableVersion;
                    }
                }
            }
            else if constexpr (std::is_same_v<T, WordPieceEncoder>) {
                // The reader refuses an unknown id outside the vocabulary (an empty one).
                if (model.unk_id >= model.vocab_count)
                    return std::unexpected(invalid_data(kUnknownIdNotStorable));
                // A limit past 32 bits and 2^32 - 1 cut the same words: no text has that many
                // characters in one word.
                WordPieceConfig config{model.unk_id, model.continuing_subword_prefix,
                                       std::min<std::uint64_t>(model.max_input_chars_per_word,
                                                               0xFFFFFFFFu)};
                auto merge_data = write_wordpiece_config(config);
                if (!merge_data) return std::unexpected(std::move(merge_data.error()));
                sections.merge_data = std::move(*merge_data);
                sections.daac_data = daac_to_bytes(model.automaton);
                if (auto ok = bpe_counts(sections, model.vocab_count, model.vocab_count); !ok)
                    return std::unexpected(std::move(ok.error()));
            } else if constexpr (std::is_same_v<T, UnigramEncoder>) {
                // The file keeps u16 lengths, which the reader checks against the tokens.
                for (const std::uint16_t len : model.token_lengths)
                    if (len == 0xFFFFu) return std::unexpected(invalid_data(kTooLargeForFormat));
                UnigramConfig config{model.vocab_count, model.unk_id, model.byte_table,
                                     model.scores, model.token_lengths};
                auto merge_data = write_unigram_config(config);
                if (!merge_data) return std::unexpected(std::move(merge_data.error()));
                sections.merge_data = std::move(*merge_data);
                sections.daac_data = daac_to_bytes(model.automaton);
                if (auto ok = bpe_counts(sections, model.vocab_count, model.vocab_count); !ok)
                    return std::unexpected(std::move(ok.error()));
            }
            else {
                static_assert(kAlwaysFalse<T>, "encoder without its file sections");
            }
            return sections;
        },
        encoder.model);
}

}  // namespace vorix
