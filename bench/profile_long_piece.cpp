// Long pieces on the backtracking encoder: one core call beside the long-piece path at a pinned
// thread count, with the path's stages apart (choosing cuts, encoding the chunks, joining them).
// 1 MB of a run of "a", of base64 and of hex; MB/s, best of several rounds.
//     profile_long_piece [tokenizer] [threads] [rounds] [run|base64|hex]
// A fourth argument runs the long-piece path alone on that text, for profilers.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "encoder/backtracking.h"
#include "encoder/backtracking_parallel.h"
#include "encoder/long_piece_cuts.h"
#include "vocab_reader.h"

using namespace vorix;

namespace {

using Clock = std::chrono::steady_clock;

// Runs f rounds times and keeps the fastest wall time; with rounds of zero or less it returns
// 1e30, so every printed rate comes out near zero.
template <class F>
double best_seconds(int rounds, const F& f) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Each byte is drawn from alphabet by a Mersenne Twister taken modulo its size, so one seed gives
// the same text on every run; alphabet must not be empty.
std::string random_of(std::string_view alphabet, std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
}

// Processor time of the calling thread only, from the POSIX per-thread clock, so time the thread
// spends descheduled is not counted.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "gpt2";
    const std::uint64_t threads = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 8;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    // A non-empty fourth argument selects one text by label; a label matching none of the three
    // prints nothing and ends normally.
    const std::string only = argc > 4 ? argv[4] : "";
    const auto vocab = testing::read_bpe_vocab(testing::tokenizer_path(name));
    if (!vocab) {
        std::fprintf(stderr, "cannot read %s\n", name.c_str());
        return 1;
    }
    const BacktrackingEncoder enc =
        backtracking_encoder_from_json(vocab->entries, vocab->merges, vocab->base_count).first;
    constexpr std::size_t kMB = 1000000;
    const std::pair<const char*, std::string> texts[] = {
        {"run", std::string(kMB, 'a')},
        {"base64", random_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
                             kMB, 1)},
        {"hex", random_of("0123456789abcdef", kMB, 2)},
    };
    // Pinned once before the loop, so every timed call below runs under the same thread count.
    set_thread_count_override(threads);
    for (const auto& [label, text] : texts) {
        // Profiler mode runs only the long-piece path, rounds times on the chosen text, and
        // returns at once without the comparison timings.
        if (!only.empty()) {
            if (only != label) continue;
            std::vector<TokenId> ids;
            for (int r = 0; r < rounds; ++r) {
                ids.clear();
                encode_backtracking_long_into(enc, text, ids);
            }
            std::printf("%s: %zu ids\n", label, ids.size());
            return 0;
        }
        std::vector<TokenId> one, ids;
        // The single core call is the reference: the long path's ids are compared with these and
        // marked when they differ.
        const double t_one = best_seconds(rounds, [&] {
            one.clear();
            encode_backtracking_walk_into(enc, text, one);
        });
        const double t_path = best_seconds(rounds, [&] {
            ids.clear();
            encode_backtracking_long_into(enc, text, ids);
        });
        // At most threads chunks, and one per kLongPieceChunkBytes of text; with 1 MB and 8
        // threads it is 8 only when a chunk size is at most 125000 bytes.
        const std::size_t parts =
            std::min<std::size_t>(threads, text.size() / kLongPieceChunkBytes);
        std::vector<std::size_t> cuts;
        // The cuts from the last round are kept and reused by the chunk and join stages, so this
        // stage must run before them.
        const double t_cuts =
            best_seconds(rounds, [&] { cuts = long_piece_cuts(enc, text, parts); });
        // The chunks' own processor time, summed: the work the threads share, which a machine
        // busy with other processes stretches over fewer cores than asked for.
        double chunk_cpu = 0;
        const double t_chunks = best_seconds(rounds, [&] {
            // Bounds are 0, the cuts, then the text end, so chunk i spans bounds[i] to
            // bounds[i+1]; with no cuts that is one chunk of the whole text.
            std::vector<std::size_t> bounds = {0};
            bounds.insert(bounds.end(), cuts.begin(), cuts.end());
            bounds.push_back(text.size());
            const auto cpu = run_scoped<double>(bounds.size() - 1, [&](std::size_t i) {
                const double start = thread_cpu_seconds();
                std::vector<TokenId> part;
                encode_backtracking_walk_into(
                    enc, std::string_view(text).substr(bounds[i], bounds[i + 1] - bounds[i]),
                    part);
                return thread_cpu_seconds() - start;
            });
            // Reset on each round, so the printed sum comes from the last round rather than from
            // the fastest one.
            chunk_cpu = 0;
            for (const double c : cpu) chunk_cpu += c;
        });
        // Chunk encoding plus joining on the same cuts; subtracting the chunk time estimates the
        // join, clamped at zero because the two come from separate rounds.
        const double t_cut_into = best_seconds(rounds, [&] {
            std::vector<TokenId> out;
            encode_backtracking_cut_into(enc, text, cuts, out);
        });
        const double mb = static_cast<double>(text.size()) / 1e6;
        std::printf(
            "%-6s %s: one call %.1f MB/s, long path on %llu threads %.1f MB/s (x%.2f)%s\n"
            "       cuts %.2f ms, chunks %.2f ms (processor time of all chunks %.2f ms),"
            " joins about %.2f ms\n",
            label, name.c_str(), mb / t_one, static_cast<unsigned long long>(threads),
            mb / t_path, t_one / t_path, ids == one ? "" : "  IDS DIFFER", t_cuts * 1e3,
            t_chunks * 1e3, chunk_cpu * 1e3, std::max(0.0, t_cut_into - t_chunks) * 1e3);
    }
    return 0;
}
