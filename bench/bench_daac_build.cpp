// Time of the automaton build over pattern sets that are hard for the double-array layout:
// numbered pieces (every inner node has the same ten children, whose leftover units no later
// node can use), random pieces over a small and a large alphabet, and random bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "daac/build.h"
#include "hf/from_json.h"
#include "hf/json.h"
#include "hf/model_reading.h"
#include "trie.h"

namespace {

std::vector<std::string> numbered(std::size_t count) {
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back("p" + std::to_string(i));
    return out;
}

std::vector<std::string> random_pieces(std::size_t count, unsigned alphabet, unsigned max_len) {
    std::mt19937 rng(7);
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string s(1 + rng() % max_len, ' ');
        for (char& c : s)
            c = static_cast<char>(alphabet >= 256 ? rng() % 256 : 'a' + rng() % alphabet);
        out.push_back(std::move(s));
    }
    return out;
}

// The vocabulary of a shared byte-level tokenizer.json, as the bytes of its tokens.
std::vector<std::string> vocabulary(const std::string& name) {
    const std::string path = std::string(VORIX_SHARED_DIR) + "/data/tokenizers/" + name + ".json";
    std::vector<std::string> out;
    auto text = vorix::read_utf8_file(path);
    if (!text) return out;
    auto doc = vorix::parse_json(*text);
    if (!doc) return out;
    const vorix::JsonValue* vocab =
        vorix::json_object(vorix::json_member(vorix::json_member(&doc->root(), "model"), "vocab"));
    if (vocab == nullptr) return out;
    for (const vorix::RawVocabEntry& e : vorix::read_vocab_object(*vocab).raw)
        out.push_back(vorix::byte_level_token_to_bytes(e.text));
    return out;
}

// Best of three: the trie with its links, and the double-array layout alone.
// Three-byte stems, each with `fan` last bytes drawn at random: inner nodes with many
// different sets of children and no chains below them to fill the holes they leave.
std::vector<std::string> random_fans(std::size_t count, unsigned fan) {
    std::mt19937 rng(9);
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t stem = 0; out.size() < count; ++stem) {
        const std::string head = {static_cast<char>('a' + stem % 26),
                                  static_cast<char>('a' + stem / 26 % 26),
                                  static_cast<char>('a' + stem / 676 % 26)};
        for (unsigned i = 0; i < fan && out.size() < count; ++i)
            out.push_back(head + static_cast<char>(rng() % 256));
    }
    return out;
}

void run(const char* name, const std::vector<std::string>& patterns,
         vorix::MatchKind kind = vorix::MatchKind::Standard) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    double trie_ms = 1e30, layout_ms = 1e30;
    std::size_t units = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        vorix::Trie t = vorix::trie_new();
        for (std::size_t i = 0; i < patterns.size(); ++i)
            vorix::trie_add(t, patterns[i], static_cast<std::uint32_t>(i));
        vorix::build_failure_links(t, kind);
        const auto linked = Clock::now();
        const vorix::DaacAutomaton a = vorix::daac_build(std::move(t));
        const auto built = Clock::now();
        trie_ms = std::min(trie_ms, ms(start, linked));
        layout_ms = std::min(layout_ms, ms(linked, built));
        units = a.units.size();
        if (ms(start, built) > 5000) break;  // one round of a slow build is enough
    }
    std::printf("%-26s %8zu patterns %9zu units  trie %8.1f ms  layout %8.1f ms\n", name,
                patterns.size(), units, trie_ms, layout_ms);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t scale = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
    run("numbered (p0, p1, ...)", numbered(scale / 10));
    run("numbered (p0, p1, ...)", numbered(scale));
    run("random, 26 letters, <=12", random_pieces(scale, 26, 12));
    run("random, 4 letters, <=16", random_pieces(scale, 4, 16));
    run("random bytes, <=8", random_pieces(scale, 256, 8));
    run("stems, 10 random last bytes", random_fans(scale / 10, 10));
    run("stems, 40 random last bytes", random_fans(scale / 2, 40));
    if (argc > 2) {
        for (unsigned fan : {20u, 60u, 100u, 160u})
            run("stems, random last bytes", random_fans(scale, fan));
    }
    for (const char* name : {"llama3", "gpt4o"}) {
        const std::vector<std::string> vocab = vocabulary(name);
        if (!vocab.empty()) run(name, vocab, vorix::MatchKind::LeftmostLongest);
    }
    return 0;
}
