// A fixed amount of single-thread encode work for profilers (callgrind, perf): one tokenizer, one
// corpus, a number of rounds. Prints a checksum of the ids so that A/B runs can be compared.
//   profile_encode <tokenizer> <english|code|udhr> [rounds] [encode|count] [max bytes] [doc bytes]
// With doc bytes, the texts are cut at line ends into documents of at most that many bytes, as
// the benchmark's one-thread rows cut them (UDHR: every tenth language, as its quick run).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hf/from_json.h"
#include "common/parallel.h"
#include "tokenizer/tokenizer.h"

#include "corpus_files.h"

int main(int argc, char** argv) {
    using namespace vorix;
    if (argc < 3) {
        std::fprintf(stderr, "usage: profile_encode tokenizer corpus [rounds] [encode|count] [max bytes]\n");
        return 2;
    }
    const std::string dir = std::string(VORIX_SHARED_DIR) + "/data/";
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
    const bool count = argc > 4 && std::string(argv[4]) == "count";
    const std::size_t max_bytes = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 0;
    auto tok = from_json(dir + "tokenizers/" + argv[1] + ".json");
    if (!tok) {
        std::fprintf(stderr, "load failed\n");
        return 1;
    }
    std::vector<std::string> docs = vorix::bench::read_corpus(dir + "corpus/", argv[2]);
    if (max_bytes != 0) {
        // Keep whole documents up to the budget; a single long text is cut at a line end.
        std::vector<std::string> kept;
        std::size_t total = 0;
        for (auto& d : docs) {
            if (total >= max_bytes) break;
            if (total + d.size() > max_bytes) {
                std::size_t cut = d.rfind('\n', max_bytes - total);
                if (cut == std::string::npos || cut == 0) break;
                d.resize(cut + 1);
            }
            total += d.size();
            kept.push_back(std::move(d));
        }
        docs = std::move(kept);
    }
    if (argc > 6) {
        const std::size_t size = std::strtoull(argv[6], nullptr, 10);
        if (std::string(argv[2]) == "udhr") {
            std::vector<std::string> every_tenth;
            for (std::size_t i = 0; i < docs.size(); i += 10) every_tenth.push_back(std::move(docs[i]));
            docs = std::move(every_tenth);
        }
        std::vector<std::string> cut;
        for (const auto& d : docs) {
            std::string current;
            std::size_t start = 0;
            while (start < d.size()) {
                std::size_t end = d.find('\n', start);
                end = end == std::string::npos ? d.size() : end + 1;
                if (!current.empty() && current.size() + (end - start) > size) {
                    cut.push_back(std::move(current));
                    current.clear();
                }
                current.append(d, start, end - start);
                start = end;
            }
            if (!current.empty()) cut.push_back(std::move(current));
        }
        docs = std::move(cut);
    }
    set_thread_count_override(1);
    std::uint64_t sum = 0, n = 0;
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& d : docs) {
            if (count) {
                n += count_tokens(*tok, d);
            } else {
                Encoding e = encode(*tok, d, false);
                n += e.ids.size();
                for (TokenId id : e.ids) sum = sum * 1000003u + id;
            }
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    double mb = 0;
    for (const auto& d : docs) mb += static_cast<double>(d.size()) / 1e6;
    if (rounds > 0) std::fprintf(stderr, "best round %.1f MB/s\n", mb / best);
    std::printf("ids %llu checksum %016llx\n", static_cast<unsigned long long>(n),
                static_cast<unsigned long long>(sum));
    return 0;
}
