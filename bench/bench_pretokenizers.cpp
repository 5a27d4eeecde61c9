// Throughput of the hand-written pre-tokenizer scanners on the shared corpus, beside a
// regular-expression split (RE2) of the nearest pattern of each kind.
//
// Usage: bench_pretokenizers [SECONDS_PER_CELL]
//
// RE2 has no look-around, so each pattern's "\s+(?!\S)|\s+" tail becomes "\s+" (a run of spaces
// is never split to give its last space to the next word), and RE2's \s (ASCII only) is widened
// with \p{Z} and U+0085. Everything else is the pattern of the tokenizer files that select the
// kind (gpt2, llama3, qwen3, gpt4o) or of the letter-and-mark family. The RE2 split takes one
// anchored match per piece from the current position, as a regular-expression pre-tokenizer does.

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/iter.h"
#include "hf/pretokenizer_detect.h"

#include "corpus_files.h"

namespace {

using vorix::bench::read_file;

using vorix::PreTokenizerKind;

struct Corpus {
    std::string name;
    std::string text;
};

struct Kind {
    const char* name;
    PreTokenizerKind kind;
    const char* pattern;
};

#define VORIX_WS "\\s\\p{Z}\\x{85}"
const Kind kKinds[] = {
    {"Gpt2", PreTokenizerKind::Gpt2,
     "'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^" VORIX_WS "\\p{L}\\p{N}]+|[" VORIX_WS "]+"},
    {"Gpt2SingleDigit", PreTokenizerKind::Gpt2SingleDigit,
     "'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+|\\p{N}| ?[^" VORIX_WS "\\p{L}\\p{N}]+|[" VORIX_WS "]+"},
    {"Cl100k", PreTokenizerKind::Cl100k,
     "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,3}| ?[^" VORIX_WS
     "\\p{L}\\p{N}]+[\\r\\n]*|[" VORIX_WS "]*[\\r\\n]+|[" VORIX_WS "]+"},
    {"Cl100kSingleDigit", PreTokenizerKind::Cl100kSingleDigit,
     "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}| ?[^" VORIX_WS
     "\\p{L}\\p{N}]+[\\r\\n]*|[" VORIX_WS "]*[\\r\\n]+|[" VORIX_WS "]+"},
    {"O200k", PreTokenizerKind::O200k,
     "[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]*[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]+"
     "(?i:'s|'t|'re|'ve|'m|'ll|'d)?|[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]+"
     "[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?|\\p{N}{1,3}| ?[^" VORIX_WS
     "\\p{L}\\p{N}]+[\\r\\n/]*|[" VORIX_WS "]*[\\r\\n]+|[" VORIX_WS "]+"},
    {"LetterMark", PreTokenizerKind::LetterMark,
     "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?[\\p{L}\\p{M}]+|\\p{N}{1,3}| ?[^" VORIX_WS
     "\\p{L}\\p{M}\\p{N}]+[\\r\\n]*|[" VORIX_WS "]*[\\r\\n]+|[" VORIX_WS "]+"},
    {"LetterMarkSingleDigit", PreTokenizerKind::LetterMarkSingleDigit,
     "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?[\\p{L}\\p{M}]+|\\p{N}| ?[^" VORIX_WS
     "\\p{L}\\p{M}\\p{N}]+[\\r\\n]*|[" VORIX_WS "]*[\\r\\n]+|[" VORIX_WS "]+"},
};
#undef VORIX_WS

// The UDHR translations joined by blank lines.
std::string udhr_text(const std::string& dir) {
    std::string out;
    for (const std::string& text : vorix::bench::read_corpus(dir, "udhr")) {
        out += text;
        out += "\n\n";
    }
    return out;
}

// The split patterns of the tokenizer files, look-aheads and all, for the kind 8 rows.
struct CustomPattern {
    const char* name;
    PreTokenizerKind scanner;
    const char* pattern;
};
const CustomPattern kCustom[] = {
    {"Gpt2", PreTokenizerKind::Gpt2,
     "'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+"},
    {"Cl100k", PreTokenizerKind::Cl100k,
     "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,3}| "
     "?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+"},
};

std::size_t scan_all(PreTokenizerKind kind, std::string_view text,
                     const vorix::RegexPreTokenizer* regex = nullptr) {
    vorix::PreTokenIter iter = vorix::make_pre_token_iter(kind, text, regex);
    std::string_view piece;
    std::size_t pieces = 0;
    while (vorix::next_piece(iter, piece)) ++pieces;
    return pieces;
}

std::size_t re2_all(const re2::RE2& re, std::string_view text) {
    std::size_t pieces = 0, pos = 0;
    re2::StringPiece match;
    while (pos < text.size()) {
        if (re.Match(text, pos, text.size(), re2::RE2::ANCHOR_START, &match, 1) &&
            !match.empty()) {
            pos += match.size();
        } else {
            ++pos;  // nothing matched: step one byte (no pattern here leaves a gap in practice)
            while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
                ++pos;
        }
        ++pieces;
    }
    return pieces;
}

// Best MB/s over repeated runs filling about `seconds`.
template <typename F>
double mb_per_s(std::size_t bytes, double seconds, std::size_t& pieces, F run) {
    using clock = std::chrono::steady_clock;
    double best = 1e30, spent = 0;
    for (int round = 0; round < 3 || spent < seconds; ++round) {
        const auto start = clock::now();
        pieces = run();
        const double s = std::chrono::duration<double>(clock::now() - start).count();
        best = std::min(best, s);
        spent += s;
        if (round > 1000) break;
    }
    return static_cast<double>(bytes) / 1e6 / best;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.3;
    const std::string dir = std::string(VORIX_SHARED_DIR) + "/data/corpus/";
    std::vector<Corpus> corpora = {
        {"english", read_file(dir + "english.txt")},
        {"code.py", read_file(dir + "code.py.txt")},
        {"udhr", udhr_text(dir)},
    };
    for (const Corpus& c : corpora) {
        if (c.text.empty()) {
            std::fprintf(stderr, "corpus %s is missing under %s\n", c.name.c_str(), dir.c_str());
            return 1;
        }
    }
    std::printf("%-22s %-8s %9s %11s %9s %11s %7s\n", "kind", "corpus", "MB", "scanner MB/s",
                "pieces", "re2 MB/s", "ratio");
    for (const Kind& k : kKinds) {
        RE2::Options options;
        options.set_log_errors(true);
        const re2::RE2 re(k.pattern, options);
        if (!re.ok()) {
            std::fprintf(stderr, "%s: pattern does not compile: %s\n", k.name, re.error().c_str());
            return 1;
        }
        for (const Corpus& c : corpora) {
            std::size_t scanner_pieces = 0, re2_pieces = 0;
            const double scanner = mb_per_s(c.text.size(), seconds, scanner_pieces,
                                            [&] { return scan_all(k.kind, c.text); });
            const double regex = mb_per_s(c.text.size(), seconds, re2_pieces,
                                          [&] { return re2_all(re, c.text); });
            std::printf("%-22s %-8s %9.2f %12.1f %9zu %11.1f %6.1fx\n", k.name, c.name.c_str(),
                        c.text.size() / 1e6, scanner, scanner_pieces, regex, scanner / regex);
        }
    }
    // Kind 8: the same files' patterns as written, through the loader's rewrite and the regex
    // pre-tokenizer, beside the scanner that the byte-level files of these patterns get.
    std::printf("\n%-22s %-8s %9s %11s %9s %11s %7s\n", "kind 8 pattern", "corpus", "MB",
                "scanner MB/s", "pieces", "kind 8 MB/s", "ratio");
    for (const CustomPattern& k : kCustom) {
        auto regex = vorix::regex_pretokenizer_new(vorix::custom_split_patterns(k.pattern));
        if (!regex) {
            std::fprintf(stderr, "%s: pattern does not compile: %s\n", k.name,
                         regex.error().c_str());
            return 1;
        }
        for (const Corpus& c : corpora) {
            std::size_t scanner_pieces = 0, regex_pieces = 0;
            const double scanner = mb_per_s(c.text.size(), seconds, scanner_pieces,
                                            [&] { return scan_all(k.scanner, c.text); });
            const double custom = mb_per_s(c.text.size(), seconds, regex_pieces, [&] {
                return scan_all(PreTokenizerKind::Regex, c.text, &*regex);
            });
            std::printf("%-22s %-8s %9.2f %12.1f %9zu %11.1f %6.1fx\n", k.name, c.name.c_str(),
                        c.text.size() / 1e6, scanner, regex_pieces, custom, scanner / custom);
        }
    }
    // Kind 8 on threads: every thread splits its own copy of the corpus with one shared
    // pre-tokenizer, beside one pre-tokenizer per thread, total MB/s.
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    std::printf("\n%-22s %-8s %9s %11s %11s %11s\n", "kind 8 on threads", "corpus", "MB",
                "1 thread", "shared", "own each");
    for (const CustomPattern& k : kCustom) {
        auto regex = vorix::regex_pretokenizer_new(vorix::custom_split_patterns(k.pattern));
        std::vector<vorix::RegexPreTokenizer> own;
        for (unsigned t = 0; t < threads; ++t)
            own.push_back(*vorix::regex_pretokenizer_new(vorix::custom_split_patterns(k.pattern)));
        for (const Corpus& c : corpora) {
            std::size_t pieces = 0;
            const double one = mb_per_s(c.text.size(), seconds, pieces, [&] {
                return scan_all(PreTokenizerKind::Regex, c.text, &*regex);
            });
            auto on_threads = [&](auto pick) {
                return mb_per_s(c.text.size() * threads, seconds, pieces, [&] {
                    std::vector<std::thread> pool;
                    std::vector<std::size_t> counts(threads);
                    for (unsigned t = 0; t < threads; ++t)
                        pool.emplace_back([&, t] {
                            counts[t] = scan_all(PreTokenizerKind::Regex, c.text, pick(t));
                        });
                    for (std::thread& th : pool) th.join();
                    return counts[0];
                });
            };
            const double shared = on_threads([&](unsigned) { return &*regex; });
            const double each = on_threads([&](unsigned t) { return &own[t]; });
            std::printf("%-22s %-8s %9.2f %11.1f %11.1f %11.1f\n", k.name, c.name.c_str(),
                        c.text.size() / 1e6, one, shared, each);
        }
    }
    return 0;
}
