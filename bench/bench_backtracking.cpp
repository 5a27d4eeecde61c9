// Backtracking BPE beside the merge-replaying Simple encoder on the llama3 vocabulary over the
// pieces of the shared corpus, and beside plain merge replay (every pair looked up again on
// every pass). Prints MB/s; plain wall-clock timing, best of several rounds.
//     bench_backtracking [tokenizer] [rounds] [backtracking|simple [all]]
// The third argument runs one encoder alone over the pieces that are not one token, for
// profilers.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/backtracking.h"
#include "encoder/simple.h"
#include "reference_merge.h"
#include "common/parallel.h"
#include "vocab_reader.h"

using namespace vorix;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Merge replay as the merge rule reads, after the same whole-piece lookup as the Simple encoder.
// The Simple encoder gives the same ids but looks a pair up only when it is new; this one shows
// what replay costs without that.
void encode_replay_into(const SimpleEncoder& enc, std::string_view piece,
                        std::vector<TokenId>& out) {
    if (piece.size() >= 2 && piece.size() <= kWordMapMaxLen && !enc.word_map.empty()) {
        auto it = enc.word_map.find(piece);
        if (it != enc.word_map.end()) {
            out.push_back(it->second);
            return;
        }
    }
    testing::reference_merge_into(enc, piece, out);
}

template <class Encode>
double run_once(const std::vector<std::string_view>& pieces, const Encode& encode,
                std::vector<TokenId>& out) {
    out.clear();
    const auto start = Clock::now();
    for (auto p : pieces) encode(p, out);
    return seconds_since(start);
}

// Rounds of the two encoders alternate, so that load from other processes hits both alike;
// the best round of each counts.
void compare(const char* what, const std::vector<std::string_view>& pieces, int rounds,
             const BacktrackingEncoder& bt, const SimpleEncoder& simple) {
    std::size_t bytes = 0;
    for (auto p : pieces) bytes += p.size();
    std::vector<TokenId> bt_out, simple_out, replay_out;
    // Replay's passes grow with the square of a piece's length: whole documents are left out.
    const bool replay = std::all_of(pieces.begin(), pieces.end(),
                                    [](std::string_view p) { return p.size() < kLongPieceBytes; });
    double bt_best = 1e300, simple_best = 1e300, replay_best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        bt_best = std::min(bt_best, run_once(pieces,
                                             [&](std::string_view p, std::vector<TokenId>& out) {
                                                 encode_backtracking_piece_into(bt, p, out);
                                             },
                                             bt_out));
        simple_best = std::min(simple_best,
                               run_once(pieces,
                                        [&](std::string_view p, std::vector<TokenId>& out) {
                                            encode_simple_into(simple, p, out);
                                        },
                                        simple_out));
        if (replay) {
            replay_best = std::min(replay_best,
                                   run_once(pieces,
                                            [&](std::string_view p, std::vector<TokenId>& out) {
                                                encode_replay_into(simple, p, out);
                                            },
                                            replay_out));
        }
    }
    const double mb = static_cast<double>(bytes) / 1e6;
    // A digest of the backtracking ids, to compare builds: a faster encoder must keep it.
    std::uint64_t digest = 0xcbf29ce484222325u;
    for (TokenId id : bt_out) digest = (digest ^ id) * 0x100000001b3u;
    char replay_text[64] = "replay        -";
    if (replay)
        std::snprintf(replay_text, sizeof replay_text, "replay %7.2f MB/s  x%.1f",
                      mb / replay_best, replay_best / bt_best);
    std::printf(
        "%-40s %8zu pieces %6.2f MB  backtracking %7.2f MB/s  simple %7.2f MB/s  x%.1f  %s  "
        "ids %016llx%s%s\n",
        what, pieces.size(), mb, mb / bt_best, mb / simple_best, simple_best / bt_best,
        replay_text, static_cast<unsigned long long>(digest),
        bt_out != simple_out ? "  (ids differ)" : "",
        replay && replay_out != simple_out ? "  (replay ids differ)" : "");
}

// Kept out of line so that a profiler can count this function's work alone
// (callgrind --toggle-collect=*profile_rounds*).
[[gnu::noinline]] std::size_t profile_rounds(const std::vector<std::string_view>& pieces,
                                             int rounds, bool backtracking,
                                             const BacktrackingEncoder& bt,
                                             const SimpleEncoder& simple) {
    std::vector<TokenId> out;
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        best = std::min(best, run_once(pieces, [&](std::string_view p, std::vector<TokenId>& o) {
            if (backtracking)
                encode_backtracking_piece_into(bt, p, o);
            else
                encode_simple_into(simple, p, o);
        }, out));
    }
    std::size_t bytes = 0;
    for (auto p : pieces) bytes += p.size();
    std::printf("%s alone: %.2f MB/s (best of %d)\n", backtracking ? "backtracking" : "simple",
                static_cast<double>(bytes) / 1e6 / best, rounds);
    return out.size();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "llama3";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    auto vocab = testing::read_bpe_vocab(testing::tokenizer_path(name));
    if (!vocab) {
        std::fprintf(stderr, "cannot read %s\n", testing::tokenizer_path(name).c_str());
        return 1;
    }
    auto start = Clock::now();
    const BacktrackingEncoder bt =
        backtracking_encoder_from_json(vocab->entries, vocab->merges, vocab->base_count).first;
    const double bt_build = seconds_since(start);
    start = Clock::now();
    const SimpleEncoder simple =
        simple_encoder_from_json(vocab->entries, vocab->merges, vocab->base_count).first;
    const double simple_build = seconds_since(start);
    std::printf("%s: %zu tokens, %zu merges; build: backtracking %.3f s, simple %.3f s\n",
                name.c_str(), vocab->entries.size(), vocab->merges.size(), bt_build, simple_build);

    const std::vector<std::string> texts = testing::corpus_texts();
    if (texts.empty()) {
        std::fprintf(stderr, "the corpus is absent\n");
        return 1;
    }
    const PreTokenizerKind split = name == "gpt2"    ? PreTokenizerKind::Gpt2
                                   : name == "gpt4o" ? PreTokenizerKind::O200k
                                                     : PreTokenizerKind::Cl100k;
    std::vector<std::string_view> pieces, not_tokens;
    for (const std::string& t : texts) {
        for (auto p : testing::pieces_of(t, split)) {
            pieces.push_back(p);
            if (p.size() > kWordMapMaxLen || !bt.word_map.contains(p)) not_tokens.push_back(p);
        }
    }
    // For profilers: one encoder alone over the pieces that are not one token (or, with a
    // fourth argument "all", over every piece).
    if (argc > 3) {
        const bool all = argc > 4 && std::string(argv[4]) == "all";
        const bool backtracking = std::string(argv[3]) == "backtracking";
        std::printf("%zu ids\n", profile_rounds(all ? pieces : not_tokens, rounds, backtracking,
                                                 bt, simple));
        return 0;
    }
    compare("corpus pieces", pieces, rounds, bt, simple);
    compare("corpus pieces that are not one token", not_tokens, rounds, bt, simple);
    // By length: merge replay grows with the square of a piece's length, the search with its
    // length; short pieces are where the two meet.
    const std::size_t edges[] = {1, 4, 8, 16, 32, 64, kLongPieceBytes};
    for (std::size_t b = 0; b + 1 < std::size(edges); ++b) {
        std::vector<std::string_view> part;
        for (auto p : not_tokens)
            if (p.size() > edges[b] && p.size() <= edges[b + 1]) part.push_back(p);
        char label[64];
        std::snprintf(label, sizeof label, "  of %zu to %zu bytes", edges[b] + 1, edges[b + 1]);
        compare(label, part, rounds, bt, simple);
    }
    // Per text: English prose, Python code, and the declaration in every language.
    const char* names[] = {"english.txt pieces", "code.py.txt pieces", "udhr pieces"};
    for (std::size_t which = 0; which < 3; ++which) {
        std::vector<std::string_view> part;
        for (std::size_t i = which; i < (which < 2 ? which + 1 : texts.size()); ++i)
            for (auto p : testing::pieces_of(texts[i], split)) part.push_back(p);
        compare(names[which], part, rounds, bt, simple);
    }

    // No pre-tokenizer: every text of the corpus is one piece (english.txt, code.py.txt and
    // each translation of the declaration), on one thread and on all.
    const std::vector<std::string_view> whole(texts.begin(), texts.end());
    set_thread_count_override(1);
    compare("corpus texts as whole pieces, 1 thread", whole, rounds, bt, simple);
    set_thread_count_override(0);
    compare("corpus texts as whole pieces, all threads", whole, rounds, bt, simple);
    return 0;
}
