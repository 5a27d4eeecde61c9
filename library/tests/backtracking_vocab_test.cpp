#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "daac/serialize.h"
#include "encoder/backtracking.h"
#include "encoder/simple.h"
#include "vocab_reader.h"

namespace vorix {
namespace {

struct Case {
    const char* tokenizer;
    PreTokenizerKind split;
};

class BacktrackingRealVocab : public ::testing::TestWithParam<Case> {};

// Over the distinct pieces of real text, the backtracking encoder gives the ids that replaying
// the merges gives, on the same vocabulary.
TEST_P(BacktrackingRealVocab, AgreesWithMergingOnCorpusPieces) {
    const Case c = GetParam();
    const std::string path = testing::tokenizer_path(c.tokenizer);
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
    const auto vocab = testing::read_bpe_vocab(path);
    ASSERT_TRUE(vocab.has_value());
    const auto [bt, table] =
        backtracking_encoder_from_json(vocab->entries, vocab->merges, vocab->base_count);
    const SimpleEncoder simple =
        simple_encoder_from_json(vocab->entries, vocab->merges, vocab->base_count).first;
    ASSERT_TRUE(validate_backtracking_encoder(bt, table).has_value());
    // The tables as the binary tokenizer file keeps them: the automaton through its bytes, the
    // pair map rebuilt from the split table.
    auto read = daac_from_bytes(daac_to_bytes(bt.automaton), table.size());
    ASSERT_TRUE(read.has_value());
    const BacktrackingEncoder reloaded = backtracking_encoder_from_tkz(
        bt.split_table, pair_map_from_split_table(bt.split_table, bt.base_count),
        token_lengths_of(table), std::move(read->automaton), bt.next_prefix, bt.base_count,
        table);
    ASSERT_TRUE(validate_backtracking_encoder(reloaded, table).has_value());
    EXPECT_EQ(reloaded.pair_map, bt.pair_map);
    // The file reader builds the derived fields in pieces, from the leftmost automaton's own
    // token states: they agree with the fields built from tokenizer.json.
    BacktrackingEncoder from_parts;
    from_parts.split_table = bt.split_table;
    from_parts.next_prefix = bt.next_prefix;
    from_parts.token_lengths = token_lengths_of(table);
    from_parts.base_count = bt.base_count;
    from_parts.automaton = reloaded.automaton;
    from_parts.pair_map = pair_map_from_split_table(bt.split_table, bt.base_count);
    from_parts.pair_filter = build_pair_filter(from_parts.pair_map);
    from_parts.tokens =
        backtracking_token_records(bt.split_table, bt.next_prefix, bt.token_lengths);
    from_parts.walk = backtracking_walk_units(from_parts.automaton);
    from_parts.word_map = word_map_from_tokens(table);
    const std::vector<std::uint32_t> states =
        leftmost_token_states(from_parts.automaton, table.size());
    complete_backtracking_encoder(from_parts, table, &states);
    EXPECT_EQ(from_parts.joined_pairs_matched, bt.joined_pairs_matched);
    EXPECT_EQ(from_parts.patterns_are_ids, bt.patterns_are_ids);
    EXPECT_TRUE(from_parts.word_map == bt.word_map);
    EXPECT_EQ(from_parts.runs.ids, bt.runs.ids);

    // Tokens that some merge makes from a later (higher) id. The encoder takes ids as merge
    // priorities, which such a merge contradicts: llama3 has a few hundred (from its extension
    // of the cl100k vocabulary). Pieces whose ids involve one are counted, not required to agree.
    std::vector<bool> out_of_order(table.size(), false);
    {
        absl::flat_hash_map<std::string_view, TokenId> ids;
        for (std::size_t i = 0; i < table.size(); ++i) ids[table[i]] = static_cast<TokenId>(i);
        for (const auto& [l, r] : vocab->merges) {
            auto it = ids.find(table[l] + table[r]);
            if (it != ids.end() && (l > it->second || r > it->second))
                out_of_order[it->second] = true;
        }
    }
    auto excused = [&](const std::vector<TokenId>& a, const std::vector<TokenId>& b) {
        for (TokenId id : a)
            if (out_of_order[id]) return true;
        for (TokenId id : b)
            if (out_of_order[id]) return true;
        return false;
    };

    const std::vector<std::string> texts = testing::corpus_texts(150);
    if (texts.empty()) GTEST_SKIP() << "the corpus is absent";
    absl::flat_hash_set<std::string_view> seen;
    std::size_t pieces = 0, mismatches = 0, excused_mismatches = 0;
    std::vector<TokenId> want, got;
    for (const std::string& text : texts) {
        for (std::string_view piece : testing::pieces_of(text, c.split)) {
            if (!seen.insert(piece).second) continue;
            ++pieces;
            want.clear();
            got.clear();
            encode_simple_into(simple, piece, want);
            encode_backtracking_piece_into(bt, piece, got);
            ASSERT_EQ(encode_backtracking_piece(reloaded, piece), got) << piece;
            if (want == got) continue;
            if (excused(want, got)) {
                ++excused_mismatches;
                continue;
            }
            if (++mismatches <= 10) {
                ADD_FAILURE() << c.tokenizer << ": piece '" << piece << "' ("
                              << ::testing::PrintToString(got) << " instead of "
                              << ::testing::PrintToString(want) << ")";
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << pieces << " distinct pieces";
    EXPECT_GT(pieces, 10000u);
    EXPECT_LE(excused_mismatches * 1000, pieces) << excused_mismatches << " differ";
}

INSTANTIATE_TEST_SUITE_P(Vocabularies, BacktrackingRealVocab,
                         ::testing::Values(Case{"gpt2", PreTokenizerKind::Gpt2},
                                           Case{"llama3", PreTokenizerKind::Cl100k},
                                           Case{"gpt4o", PreTokenizerKind::O200k},
                                           Case{"qwen3", PreTokenizerKind::Cl100k}),
                         [](const auto& param_info) { return std::string(param_info.param.tokenizer); });

}  // namespace
}  // namespace vorix
