// The whole encode road (added-token split, normalizer, scanner, model) of each shared tokenizer
// over the corpus, on one thread and on all: MB/s for encode and count_tokens.
//   bench_encode [tokenizer ...]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "hf/from_json.h"
#include "common/parallel.h"
#include "tokenizer/tokenizer.h"

#include "corpus_files.h"

namespace {

// Times encode and count_tokens for each named tokenizer over three corpora, first with the thread
// count forced to one and then with the override set to 0, and prints MB/s for each tokenizer and
// corpus pair. seconds runs a callable reps times and keeps the fastest wall-clock round, so one
// round slowed by other load does not count.
template <class F>
double seconds(const F& f, int reps) {
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vorix;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) names.emplace_back(argv[i]);
    // With no arguments, the five shared tokenizers are timed.
    if (names.empty()) names = {"gpt2", "llama3", "gpt4o", "qwen3", "llama2"};
    const std::string dir = std::string(VORIX_SHARED_DIR) + "/data/";
    struct Corpus {
        std::string name;
        std::vector<std::string> docs;
    };
    std::vector<Corpus> corpora;
    for (const char* name : {"english", "code", "udhr"})
        corpora.push_back({name, vorix::bench::read_corpus(dir + "corpus/", name)});
    std::printf("%-8s %-8s %10s %10s %10s %10s\n", "model", "corpus", "enc 1t", "count 1t",
                "enc all", "count all");
    for (const std::string& name : names) {
        auto tok = from_json(dir + "tokenizers/" + name + ".json");
        // A tokenizer that fails to load is reported and skipped, and the rest still run.
        if (!tok) {
            std::printf("%s: load failed\n", name.c_str());
            continue;
        }
        for (const Corpus& c : corpora) {
            double mb = 0;
            // mb is in millions of bytes summed over the corpus documents, so mb divided by the
            // best seconds gives MB/s.
            for (const auto& d : c.docs) mb += static_cast<double>(d.size()) / 1e6;
            double figures[4];
            for (int threads = 0; threads < 2; ++threads) {
                set_thread_count_override(threads == 0 ? 1 : 0);
                // Index threads*2 holds encode and threads*2+1 holds count, which gives the
                // header's order: enc 1t, count 1t, enc all, count all.
                figures[threads * 2] = mb / seconds([&] {
                    for (const auto& d : c.docs) encode(*tok, d, false);
                }, 3);
                figures[threads * 2 + 1] = mb / seconds([&] {
                    for (const auto& d : c.docs) count_tokens(*tok, d);
                }, 3);
            }
            std::printf("%-8s %-8s %10.1f %10.1f %10.1f %10.1f\n", name.c_str(), c.name.c_str(),
                        figures[0], figures[1], figures[2], figures[3]);
        }
    }
    return 0;
}
