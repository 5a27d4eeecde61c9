// Conformance with the Hugging Face `tokenizers` package on the shared tokenizers and corpus.
// tools/hf_model_dump.py writes what the package makes of each corpus line (its pieces with the
// ids its model gives them, and the ids of the whole line); this test loads the same
// tokenizer.json files with from_json and compares, printing one table row per tokenizer and
// corpus. Run the script first and point VORIX_HF_DUMP_DIR at its output; tools/test.sh does.
//
// The model must agree on every piece. The one deliberate difference: a piece that is itself a
// token is answered whole by the encoders' whole-piece lookup, where the package may build it
// from smaller tokens by its merges ("shortcut"); and the reverse for files whose model sets
// "ignore_merges": the package then answers a piece that is a token whole at any length, where
// the Simple and backtracking encoders look only pieces of up to 16 bytes up whole and merge
// longer ones ("hf whole").
//
// End to end, a line whose ids differ must be explained: either vorix's normalized text differs
// from the package's ("normalizer": the deliberate departures named by the normalizer comparison,
// library/tests/normalizer_reference_test.cpp), or its pieces do ("scanner": the departures named
// by the pre-tokenizer comparison, tests/test_pretokenizer_reference.py), or the pieces are the
// same and only "hf whole" pieces differ. Any other difference fails.
//
// Unigram models: where two ways of writing a piece have exactly equal totals, vorix keeps the
// first one offered (the earliest start), while the package's choice follows 1-ulp differences of
// its own number parsing ("tie": the totals of both answers, summed from the file's scores as
// vorix holds them, are equal). The Precompiled normalizer is approximated by NFKC with
// whitespace collapsing, so lines with runs of spaces, trailing newlines or characters that the
// charsmap maps otherwise than NFKC differ there ("normalizer").
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "hf/from_json.h"
#include "common/parallel.h"

namespace vorix {
namespace {

struct DumpLine {
    std::size_t number = 0;
    std::string text;
    std::vector<TokenId> ids;
    std::vector<std::pair<std::string, std::vector<TokenId>>> pieces;
};

std::string unhex(std::string_view hex) {
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::vector<TokenId> parse_ids(std::string_view list) {
    std::vector<TokenId> ids;
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t comma = list.find(',', pos);
        if (comma == std::string_view::npos) comma = list.size();
        ids.push_back(static_cast<TokenId>(std::stoul(std::string(list.substr(pos, comma - pos)))));
        pos = comma + 1;
    }
    return ids;
}

std::vector<DumpLine> read_dump(const std::filesystem::path& path) {
    std::vector<DumpLine> lines;
    std::ifstream in(path);
    std::string row;
    while (std::getline(in, row)) {
        if (row.size() < 2) continue;
        const std::string_view rest = std::string_view(row).substr(2);
        switch (row[0]) {
            case 'L':
                lines.emplace_back().number = std::stoul(std::string(rest));
                break;
            case 'T':
                lines.back().text = unhex(rest);
                break;
            case 'E':
                lines.back().ids = parse_ids(rest);
                break;
            case 'P': {
                const std::size_t space = rest.find(' ');
                lines.back().pieces.emplace_back(unhex(rest.substr(0, space)),
                                                 parse_ids(rest.substr(space + 1)));
                break;
            }
            default:
                break;
        }
    }
    return lines;
}

struct Row {
    std::size_t lines = 0, pieces = 0, agree = 0, shortcut = 0, hf_whole = 0, tie = 0, disagree = 0;
    std::size_t e2e_agree = 0, e2e_disagree = 0, round_trip_ok = 0, round_trip_bad = 0;
    std::size_t by_normalizer = 0, by_scanner = 0, by_hf_whole = 0, by_tie = 0, unexplained = 0;
};

// vorix's own pieces of a raw line: its normalizer, then its pre-tokenizer.
std::vector<std::string> our_pieces(const Tokenizer& t, const std::string& text) {
    const NormalizedText normalized = apply_normalizer(t.normalizer_kind, text);
    std::vector<std::string> pieces;
    if (t.pre_tokenizer_kind == PreTokenizerKind::None) {
        pieces.emplace_back(normalized.view());
        return pieces;
    }
    PreTokenIter iter = make_pre_token_iter(t.pre_tokenizer_kind, normalized.view(), t.regex.get());
    std::string_view piece;
    while (next_piece(iter, piece)) pieces.emplace_back(piece);
    return pieces;
}

// Both answers are ways of writing the piece with the same Unigram total.
bool is_equal_total(const Tokenizer& t, const std::string& piece, const std::vector<TokenId>& ours,
                    const std::vector<TokenId>& theirs) {
    const auto* unigram = std::get_if<UnigramEncoder>(&t.encoder.model);
    if (unigram == nullptr) return false;
    auto total = [&](const std::vector<TokenId>& ids, double& sum) {
        std::string joined;
        sum = 0.0;
        for (TokenId id : ids) {
            if (id >= unigram->scores.size()) return false;
            joined += token_view(t.decoder_vocab, id);
            sum += static_cast<double>(unigram->scores[id]);
        }
        return joined == piece;
    };
    double a = 0.0, b = 0.0;
    return total(ours, a) && total(theirs, b) && a == b;
}

bool is_whole_piece_shortcut(const Tokenizer& t, const std::string& piece,
                             const std::vector<TokenId>& ours) {
    return ours.size() == 1 && ours[0] < vocab_size(t.decoder_vocab) &&
           token_view(t.decoder_vocab, ours[0]) == piece;
}

TEST(HfConformance, ModelAgreesWithTheTokenizersPackage) {
    const char* dir = std::getenv("VORIX_HF_DUMP_DIR");
    if (dir == nullptr || !std::filesystem::is_directory(dir))
        GTEST_SKIP() << "VORIX_HF_DUMP_DIR is not set: run tools/hf_model_dump.py --out DIR first";
    const std::string tokenizers = std::string(VORIX_SHARED_DIR) + "/data/tokenizers/";

    std::map<std::string, std::vector<std::filesystem::path>> files;  // tokenizer -> dumps
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        files[name.substr(0, name.find('.'))].push_back(entry.path());
    }
    ASSERT_FALSE(files.empty()) << "no dumps in " << dir;
    // One thread: long lines are not cut into chunks, whose edges may tokenize differently.
    set_thread_count_override(1);

    std::printf("%-10s %-8s %6s %8s %8s %8s %8s %6s %8s | %7s %7s %7s %7s %7s %5s %7s | %6s %6s\n",
                "model", "corpus", "lines", "pieces", "agree", "shortcut", "hf whole", "tie",
                "DISAGREE", "e2e ok", "e2e dif", "normal.", "scanner", "hfwhole", "tie",
                "UNEXPL.", "rt ok", "rt bad");
    std::size_t total_disagree = 0, total_round_trip_bad = 0, total_unexplained = 0;
    for (auto& [name, paths] : files) {
        auto tokenizer = from_json(tokenizers + name + ".json");
        ASSERT_TRUE(tokenizer.has_value()) << name << ": " << to_string(tokenizer.error());
        const Tokenizer& t = *tokenizer;
        auto text = read_utf8_file(tokenizers + name + ".json");
        ASSERT_TRUE(text.has_value());
        auto doc = parse_json(*text);
        ASSERT_TRUE(doc.has_value());
        const JsonValue* ignore = json_member(json_member(&doc->root(), "model"), "ignore_merges");
        const bool ignore_merges = ignore != nullptr && ignore->IsBool() && ignore->GetBool();
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            const std::string file = path.filename().string();
            const std::string corpus = file.substr(name.size() + 1, file.rfind('.') - name.size() - 1);
            Row row;
            int shown = 0;
            for (const DumpLine& line : read_dump(path)) {
                ++row.lines;
                std::string normalized;
                bool line_tie = false;
                for (const auto& [piece, expected] : line.pieces) {
                    ++row.pieces;
                    normalized += piece;
                    const std::vector<TokenId> ours = encode_piece(t.encoder, piece);
                    if (ours == expected) {
                        ++row.agree;
                    } else if (is_whole_piece_shortcut(t, piece, ours)) {
                        ++row.shortcut;
                    } else if (ignore_merges && is_whole_piece_shortcut(t, piece, expected)) {
                        ++row.hf_whole;
                    } else if (is_equal_total(t, piece, ours, expected)) {
                        ++row.tie;
                        line_tie = true;
                    } else {
                        ++row.disagree;
                        if (shown++ < 3)
                            ADD_FAILURE() << name << "/" << corpus << " line " << line.number
                                          << ": piece of " << piece.size() << " bytes \""
                                          << piece.substr(0, 60) << "\" differs";
                    }
                }
                const std::vector<TokenId> ids = encode_with_added_tokens(t, line.text);
                ++(ids == line.ids ? row.e2e_agree : row.e2e_disagree);
                if (ids != line.ids) {
                    const std::vector<std::string> mine = our_pieces(t, line.text);
                    std::string my_normalized;
                    for (const std::string& p : mine) my_normalized += p;
                    bool same_pieces = mine.size() == line.pieces.size();
                    for (std::size_t i = 0; same_pieces && i < mine.size(); ++i)
                        same_pieces = mine[i] == line.pieces[i].first;
                    if (my_normalized != normalized) {
                        ++row.by_normalizer;
                    } else if (line_tie) {
                        ++row.by_tie;
                    } else if (!same_pieces) {
                        ++row.by_scanner;
                    } else if (ignore_merges) {
                        ++row.by_hf_whole;  // the per-piece check above names each such piece
                    } else {
                        ++row.unexplained;
                        ADD_FAILURE() << name << "/" << corpus << " line " << line.number
                                      << ": same pieces as the package, other ids";
                    }
                }
                if (ids != line.ids && row.e2e_disagree == 1 && std::getenv("VORIX_HF_VERBOSE")) {
                    std::string a, b;
                    for (TokenId id : ids) a += std::to_string(id) + " ";
                    for (TokenId id : line.ids) b += std::to_string(id) + " ";
                    std::printf("  %s/%s line %zu (%zu bytes) e2e differs:\n   ours %s\n   hf   %s\n",
                                name.c_str(), corpus.c_str(), line.number, line.text.size(),
                                a.substr(0, 300).c_str(), b.substr(0, 300).c_str());
                }
                // Decoding gives back the normalized text (mode 0 concatenates the bytes).
                if (t.decoder_vocab.decode_mode == DecodeMode::Concat) {
                    const auto decoded = decode(t, ids);
                    ++(decoded == normalized ? row.round_trip_ok : row.round_trip_bad);
                }
            }
            std::printf(
                "%-10s %-8s %6zu %8zu %8zu %8zu %8zu %6zu %8zu | %7zu %7zu %7zu %7zu %7zu %5zu %7zu | "
                "%6zu %6zu\n",
                name.c_str(), corpus.c_str(), row.lines, row.pieces, row.agree, row.shortcut,
                row.hf_whole, row.tie, row.disagree, row.e2e_agree, row.e2e_disagree,
                row.by_normalizer, row.by_scanner, row.by_hf_whole, row.by_tie, row.unexplained,
                row.round_trip_ok, row.round_trip_bad);
            total_disagree += row.disagree;
            total_round_trip_bad += row.round_trip_bad;
            total_unexplained += row.unexplained;
        }
    }
    set_thread_count_override(0);
    EXPECT_EQ(total_disagree, 0u);
    EXPECT_EQ(total_round_trip_bad, 0u);
    EXPECT_EQ(total_unexplained, 0u);
}

}  // namespace
}  // namespace vorix
