// Load time of the binary tokenizer file beside tokenizer.json for each shared tokenizer: each
// is loaded from its tokenizer.json, saved to a temporary .tkz, and both files are loaded a few
// times (best and median, ms). With a name as the second argument only that tokenizer is timed,
// from the file alone (for profilers).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "binary_format/reader.h"
#include "binary_format/writer.h"
#include "hf/from_json.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

template <class Load>
std::vector<double> timed(int rounds, const Load& load) {
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        if (!load()) return {};
        ms.push_back(ms_since(start));
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = std::string(VORIX_SHARED_DIR) + "/data/tokenizers/";
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    std::printf("%-8s %10s %12s %12s %14s %14s %8s\n", "file", "tkz MB", "json best", "tkz best",
                "json median", "tkz median", "ratio");
    for (const char* name : {"gpt2", "llama2", "llama3", "gpt4o", "qwen3"}) {
        if (!only.empty() && only != name) continue;
        const std::string json = dir + name + ".json";
        const std::string tkz = "/tmp/vorix_bench_" + std::string(name) + ".tkz";
        auto tokenizer = vorix::from_json(json);
        if (!tokenizer) {
            std::printf("%-8s %s\n", name, vorix::to_string(tokenizer.error()).c_str());
            continue;
        }
        if (auto saved = vorix::save(*tokenizer, tkz); !saved) {
            std::printf("%-8s %s\n", name, vorix::to_string(saved.error()).c_str());
            continue;
        }
        const auto bytes = vorix::write_binary_tokenizer(*tokenizer);
        const std::vector<double> tkz_ms =
            timed(rounds, [&] { return vorix::from_file(tkz).has_value(); });
        if (!only.empty()) {
            std::printf("%-8s tkz best %.1f ms\n", name, tkz_ms.empty() ? 0.0 : tkz_ms.front());
            continue;
        }
        const std::vector<double> json_ms =
            timed(rounds, [&] { return vorix::from_json(json).has_value(); });
        if (tkz_ms.empty() || json_ms.empty()) continue;
        std::printf("%-8s %10.2f %12.1f %12.1f %14.1f %14.1f %7.1fx\n", name,
                    bytes ? bytes->size() / 1e6 : 0.0, json_ms.front(), tkz_ms.front(),
                    json_ms[json_ms.size() / 2], tkz_ms[tkz_ms.size() / 2],
                    json_ms.front() / tkz_ms.front());
        std::remove(tkz.c_str());
    }
}
