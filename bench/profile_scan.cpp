// A fixed amount of pre-tokenizer scanning for profilers (callgrind, perf): one scanner kind over
// one corpus, a number of rounds. Prints the piece count and a checksum of the piece ends so that
// A/B runs of a scanner change can be compared, and the bytes scanned (for instructions a byte).
//   profile_scan <kind 0-7> <english|code|udhr> [rounds]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/iter.h"

#include "corpus_files.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: profile_scan <kind 0-7> <english|code|udhr> [rounds]\n");
        return 2;
    }
    const auto kind = static_cast<vorix::PreTokenizerKind>(std::atoi(argv[1]));
    if (kind == vorix::PreTokenizerKind::Bert || static_cast<int>(kind) > 7) {
        std::fprintf(stderr, "kind must be a byte-level scanner (0, 1, 3-7)\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
    const std::vector<std::string> docs =
        vorix::bench::read_corpus(std::string(VORIX_SHARED_DIR) + "/data/corpus/", argv[2]);
    std::size_t bytes = 0;
    for (const auto& d : docs) bytes += d.size();
    std::uint64_t pieces = 0, sum = 0;
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        pieces = 0;
        sum = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& d : docs) {
            vorix::for_each_piece(kind, d, nullptr, [&](std::string_view piece) {
                ++pieces;
                sum = sum * 1000003u + static_cast<std::uint64_t>(piece.data() - d.data());
            });
        }
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    if (rounds > 0) std::fprintf(stderr, "best round %.1f MB/s\n", bytes / 1e6 / best);
    std::printf("bytes %zu pieces %llu checksum %016llx\n", bytes,
                static_cast<unsigned long long>(pieces), static_cast<unsigned long long>(sum));
    return 0;
}
