#include "binary_format/encoder_from_sections.h"

#include <string>
#include <utility>
#include <vector>

#include "binary_format/byte_table_data.h"
#include "binary_format/merge_data.h"
#include "binary_format/prefix_data.h"
#include "binary_format/unigram_config.h"
#include "binary_format/vocab_index.h"
#include "binary_format/wordpiece_config.h"
#include "daac/serialize.h"
#include "common/parallel.h"

namespace vorix {

namespace {

std::expected<void, BinaryFormatError> check_merge_ids(const std::vector<MergeRecord>& merges,
                                                       std::uint64_t vocab_size) {
    for (const MergeRecord& m : merges)
        if (m.left >= vocab_size || m.right >= vocab_size || m.merged >= vocab_size)
            return std::unexpected(invalid_data("merge record id out of range"));
    return {};
}

// The file's merge records, their ids checked, and the map built from them.
struct CheckedMerges {
    std::vector<MergeRecord> records;
    MergeMap map;
};

// Reads and checks the merge records and builds their map with `make_map` while `beside` runs
// alongside (the vocabulary's index, which needs nothing of them).
template <class MakeMap, class Beside>
std::expected<CheckedMerges, BinaryFormatError> read_merges_beside(
    std::span<const std::uint8_t> merge_data, std::uint64_t vocab_size, const MakeMap& make_map,
    const Beside& beside) {
    std::expected<std::vector<MergeRecord>, BinaryFormatError> records =
        std::vector<MergeRecord>{};
    std::expected<void, BinaryFormatError> ids_ok;
    MergeMap map;
    run_scoped<char>(2, [&](std::size_t part) {
        if (part == 0) {
            beside();
        } else {
            records = read_merge_data(merge_data);
            if (records) ids_ok = check_merge_ids(*records, vocab_size);
            if (records && ids_ok) map = make_map(*records);
        }
        return char{0};
    });
    if (!records) return std::unexpected(std::move(records.error()));
    if (!ids_ok) return std::unexpected(std::move(ids_ok.error()));
    return CheckedMerges{std::move(*records), std::move(map)};
}

std::expected<void, BinaryFormatError> backtracking_from_sections(
    const FileHeader& header, const DecoderVocab& vocab, const ModelSectionBytes& bytes,
    Encoder& out) {
    // First the token strings beside the copies of the tables and of the automaton; then
    // strands side by side: the automaton's full check, the pattern check with the token
    // states, the walk units, the word map (from the token bytes alone), the check of the
    // tables indexed by id, the pair map with its filter, and the token records. Whatever runs
    // before a table's check only reads it within bounds, and nothing is used until every check
    // has passed. Errors are still reported in the order of the sections, then in the order of
    // the checks.
    std::vector<std::string> tokens;
    BacktrackingEncoder enc;
    enc.base_count = header.base_count;
    std::expected<SplitTable, BinaryFormatError> split_table = SplitTable{};
    std::expected<std::vector<std::uint32_t>, BinaryFormatError> next_prefix =
        std::vector<std::uint32_t>{};
    std::expected<DaacRead, DaacError> automaton = std::unexpected(DaacError::Truncated);
    run_scoped<char>(2, [&](std::size_t part) {
        if (part == 0) {
            tokens = collect_token_strings(vocab);
            enc.token_lengths = token_lengths_of(tokens);
        } else {
            split_table = read_split_data(bytes.merge_data);
            next_prefix = read_prefix_data(bytes.prefix_data);
            automaton = daac_read_unchecked(bytes.daac_data);
        }
        return char{0};
    });
    const bool tables_read = split_table && next_prefix;
    bool automaton_valid = false;
    std::expected<void, std::string> tables_ok, patterns_ok;
    std::vector<std::uint32_t> token_states;
    run_scoped<char>(7, [&](std::size_t part) {
        const DaacAutomaton* a = automaton ? &automaton->automaton : nullptr;
        if (part == 0 && a) {
            // Pattern values are token ids: any at or above the vocabulary is refused.
            automaton_valid = daac_validate(*a, header.vocab_size).has_value();
        } else if (part == 1 && a) {
            patterns_ok = validate_backtracking_patterns(*a, tokens);
            // Walking every token through the automaton to find its state would cost more
            // than the rest of the load; a leftmost automaton names them in its outputs.
            if (a->match_kind == MatchKind::LeftmostLongest ||
                a->match_kind == MatchKind::LeftmostFirst)
                token_states = leftmost_token_states(*a, tokens.size());
        } else if (part == 2 && a) {
            enc.walk = backtracking_walk_units(*a);
        } else if (part == 3) {
            enc.word_map = word_map_from_tokens(tokens);
        } else if (part == 4 && tables_read) {
            tables_ok =
                validate_backtracking_tables(*split_table, enc.token_lengths, *next_prefix, tokens);
        } else if (part == 5 && tables_read) {
            enc.pair_map = pair_map_from_split_table(*split_table, header.base_count);
            enc.pair_filter = build_pair_filter(enc.pair_map);
        } else if (part == 6 && tables_read) {
            enc.tokens = backtracking_token_records(*split_table, *next_prefix, enc.token_lengths);
        }
        return char{0};
    });
    if (!split_table) return std::unexpected(std::move(split_table.error()));
    if (!automaton || !automaton_valid) return std::unexpected(invalid_data(kDaacRefused));
    if (!next_prefix) return std::unexpected(std::move(next_prefix.error()));
    if (!tables_ok) return std::unexpected(invalid_data(tables_ok.error()));
    if (!patterns_ok) return std::unexpected(invalid_data(patterns_ok.error()));

    enc.split_table = std::move(*split_table);
    enc.next_prefix = std::move(*next_prefix);
    enc.automaton = std::move(automaton->automaton);
    complete_backtracking_encoder(enc, tokens, token_states.empty() ? nullptr : &token_states);
    out.model = std::move(enc);
    return {};
}

std::expected<void, BinaryFormatError> simple_from_sections(const FileHeader& header,
                                                            const DecoderVocab& vocab,
                                                            const ModelSectionBytes& bytes,
                                                            Encoder& out) {
    VocabIndex<WordMap> index;
    auto merges = read_merges_beside(bytes.merge_data, header.vocab_size, merge_map_from_records,
                                     [&] { index = build_vocab_index(vocab); });
    if (!merges) return std::unexpected(std::move(merges.error()));
    out.model = simple_encoder_from_tkz(std::move(merges->map), index.byte_table,
                                        std::move(index.word_map), header.vocab_size,
                                        header.base_count);
    return {};
}

std::expected<void, BinaryFormatError> sentencepiece_from_sections(
    const FileHeader& header, const DecoderVocab& vocab, const ModelSectionBytes& bytes,
    Encoder& out) {
    const bool stored_table = header.version >= kByteTableVersion;
    VocabIndex<PiecesMap> index;
    auto merges = read_merges_beside(bytes.merge_data, header.vocab_size, sentencepiece_merge_map,
                                     [&] { index = build_pieces_index(vocab, stored_table); });
    if (!merges) return std::unexpected(std::move(merges.error()));
    if (stored_table) {
        // The writer stored the byte table where this reader's own choice would differ.
        auto table = read_byte_table_data(bytes.daac_data);
        if (!table) return std::unexpected(std::move(table.error()));
        if (!take_stored_byte_table(index, *table, vocab))
            return std::unexpected(invalid_data(kByteTableMismatch));
    } else {
        resolve_byte_tokens(index, merges->records, header.vocab_size);
    }
    out.model = sentencepiece_encoder_from_tkz(std::move(merges->map), index.byte_table,
                                               std::move(index.word_map),
                                               std::move(index.token_lengths), header.vocab_size,
                                               header.base_count, &vocab);
    return {};
}

// --- WordPiece (type 2) and Unigram (type 4) ---------------------------------------------------

std::expected<void, BinaryFormatError> wordpiece_from_sections(
    const FileHeader& header, const DecoderVocab& vocab, const ModelSectionBytes& bytes,
    Encoder& out) {
    auto config = read_wordpiece_config(bytes.merge_data);
    if (!config) return std::unexpected(std::move(config.error()));
    // The automaton (read and checked) beside the tables from the token bytes, which never
    // look at it: it joins the encoder once it has passed.
    std::expected<DaacRead, DaacError> automaton = std::unexpected(DaacError::Truncated);
    bool automaton_valid = false;
    WordPieceEncoder enc;
    run_scoped<char>(2, [&](std::size_t part) {
        if (part == 0) {
            automaton = daac_read_unchecked(bytes.daac_data);
            // Pattern values are token ids: any at or above the vocabulary is refused.
            automaton_valid =
                automaton && daac_validate(automaton->automaton, header.vocab_size).has_value();
        } else {
            enc = wordpiece_encoder_from_tkz(DaacAutomaton{}, config->unk_id,
                                             std::move(config->continuing_subword_prefix),
                                             header.vocab_size, vocab,
                                             config->max_input_chars_per_word);
        }
        return char{0};
    });
    if (!automaton_valid) return std::unexpected(invalid_data(kDaacRefused));
    // The unknown id fills the byte table and is emitted for every word that does not match.
    if (config->unk_id >= header.vocab_size)
        return std::unexpected(invalid_data("wordpiece unk_id out of range"));
    enc.automaton = std::move(automaton->automaton);
    out.model = std::move(enc);
    return {};
}

std::expected<void, BinaryFormatError> unigram_from_sections(const FileHeader& header,
                                                             const DecoderVocab& vocab,
                                                             const ModelSectionBytes& bytes,
                                                             Encoder& out) {
    auto config = read_unigram_config(bytes.merge_data);
    if (!config) return std::unexpected(std::move(config.error()));
    auto read = daac_read_unchecked(bytes.daac_data);
    if (!read) return std::unexpected(invalid_data(kDaacRefused));
    // Scores and lengths are indexed by id, the unknown id's score included. These checks are
    // reported after the automaton's.
    const char* table_error = nullptr;
    if (config->vocab_count != header.vocab_size) {
        table_error = "unigram vocab_count differs from vocab_size";
    } else if (config->unk_id >= header.vocab_size) {
        table_error = "unigram unk_id out of range";
    } else {
        for (const TokenId id : config->byte_table)
            if (id != kNoToken && id >= header.vocab_size)
                table_error = "unigram byte table id out of range";
        for (std::size_t i = 0; i < config->token_lengths.size() && !table_error; ++i)
            if (config->token_lengths[i] != token_view(vocab, static_cast<TokenId>(i)).size())
                table_error = "unigram token length differs from its token";
    }
    // The automaton's check beside the tables derived from it (they only read it, within its
    // bounds); nothing is used before the check has passed.
    const DaacAutomaton& automaton = read->automaton;
    bool automaton_valid = false;
    UnigramEncoder enc;
    run_scoped<char>(table_error ? 1 : 2, [&](std::size_t part) {
        if (part == 0) {
            automaton_valid = daac_validate(automaton, header.vocab_size).has_value();
        } else {
            enc = unigram_encoder_tables_from_tkz(automaton, std::move(config->scores),
                                                  std::move(config->token_lengths),
                                                  config->unk_id, config->byte_table,
                                                  collect_token_strings(vocab));
        }
        return char{0};
    });
    if (!automaton_valid) return std::unexpected(invalid_data(kDaacRefused));
    if (table_error) return std::unexpected(invalid_data(table_error));
    enc.automaton = std::move(read->automaton);
    out.model = std::move(enc);
    return {};
}

}  // namespace

std::vector<std::string> collect_token_strings(const DecoderVocab& vocab) {
    const std::size_t n = vocab_size(vocab);
    std::vector<std::string> tokens(n);
    // A large vocabulary's strings are made in a few ranges side by side.
    constexpr std::size_t kRange = std::size_t{1} << 14;
    const std::size_t ranges = std::min<std::size_t>(4, (n + kRange - 1) / kRange);
    const std::size_t per = chunk_size_for(n, ranges);
    run_scoped<char>(ranges, [&](std::size_t r) {
        const std::size_t end = std::min(n, (r + 1) * per);
        for (std::size_t i = r * per; i < end; ++i)
            tokens[i] = token_view(vocab, static_cast<TokenId>(i));
        return char{0};
    });
    return tokens;
}

DecodeMode decode_mode_of(EncoderKind kind) {
    switch (kind) {
        case EncoderKind::WordPiece:
            return DecodeMode::WordPieceJoin;
        case EncoderKind::SentencePiece:
        case EncoderKind::Unigram:
            return DecodeMode::MetaspaceJoin;
        case EncoderKind::Backtracking:
        case EncoderKind::Simple:
            break;
    }
    return DecodeMode::Concat;
}

std::expected<void, BinaryFormatError> encoder_from_sections(const FileHeader& header,
                                                             const DecoderVocab& vocab,
                                                             const ModelSectionBytes& bytes,
                                                             Encoder& out) {
    std::expected<void, BinaryFormatError> built =
        std::unexpected(TkzInvalidEncoderType{header.encoder_type});
    switch (static_cast<EncoderKind>(header.encoder_type)) {
        case EncoderKind::Backtracking:
            built = backtracking_from_sections(header, vocab, bytes, out);
            break;
        case EncoderKind::Simple:
            built = simple_from_sections(header, vocab, bytes, out);
            break;
        case EncoderKind::WordPiece:
            built = wordpiece_from_sections(header, vocab, bytes, out);
            break;
        case EncoderKind::SentencePiece:
            built = sentencepiece_from_sections(header, vocab, bytes, out);
            break;
        case EncoderKind::Unigram:
            built = unigram_from_sections(header, vocab, bytes, out);
            break;
    }
    return built;
}

}  // namespace vorix
