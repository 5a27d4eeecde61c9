// Time of from_json for each shared tokenizer.json: best and median of a few loads, with the
// parse alone beside it so that the classification and encoder construction can be told apart.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "hf/from_json.h"

namespace {

// Milliseconds as a double on the steady clock, so sub-millisecond times keep their fraction and
// clock adjustments cannot give a negative round.
double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = std::string(VORIX_SHARED_DIR) + "/data/tokenizers/";
    // atoi gives 0 for a non-numeric argument, and max raises that or a negative count to 1, so
    // each file gets at least one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("%-8s %9s %10s %10s %10s\n", "file", "MB", "read ms", "parse ms", "load ms");
    for (const char* name : {"gpt2", "llama2", "llama3", "gpt4o", "qwen3"}) {
        const std::string path = dir + name + ".json";
        std::vector<double> read_ms, parse_ms, load_ms;
        std::size_t bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            auto start = std::chrono::steady_clock::now();
            auto text = vorix::read_utf8_file(path);
            read_ms.push_back(ms_since(start));
            // The read time is pushed before this check, so a read failing on the first round
            // leaves load_ms empty and the file is skipped below.
            if (!text) {
                std::printf("%-8s %s\n", name, text.error().message.c_str());
                break;
            }
            bytes = text->size();
            start = std::chrono::steady_clock::now();
            auto doc = vorix::parse_json(*text);
            parse_ms.push_back(ms_since(start));
            start = std::chrono::steady_clock::now();
            // from_json is given the path rather than the text read above, so the load column is
            // measured on its own, apart from the read and parse columns.
            auto tokenizer = vorix::from_json(path);
            load_ms.push_back(ms_since(start));
            if (!tokenizer) {
                std::printf("%-8s %s\n", name, vorix::to_string(tokenizer.error()).c_str());
                break;
            }
        }
        if (load_ms.empty()) continue;
        // After sorting, index 0 is the best round and size/2 the median; with 5 rounds that is
        // index 2, and with 4 rounds the upper middle, also index 2.
        for (auto* v : {&read_ms, &parse_ms, &load_ms}) std::sort(v->begin(), v->end());
        std::printf("%-8s %9.2f %10.1f %10.1f %10.1f   (median load %.1f ms)\n", name,
                    static_cast<double>(bytes) / 1e6, read_ms[0], parse_ms[0], load_ms[0],
                    load_ms[load_ms.size() / 2]);
    }
    return 0;
}
