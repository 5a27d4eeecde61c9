// Prints where the pieces of a scanner kind end, for comparing with other pre-tokenizers.
//
// Usage: pretokenize_pieces KIND < records
// KIND: gpt2, gpt2-single-digit, cl100k, cl100k-single-digit, o200k, letter-mark,
// letter-mark-single-digit. Each input record is its byte length in decimal, a line feed, then
// the bytes; for each record one line of the pieces' end offsets (bytes), separated by spaces.
//
// Usage: pretokenize_pieces --regex PATTERN < records
// As above, for a custom split pattern as a tokenizer.json "Split" step gives it (look-aheads
// rewritten as the loader does).
//
// Usage: pretokenize_pieces --classes
// Writes one byte per code point from U+0000 to U+10FFFF with the scanners' classes: bit 0 letter,
// 1 numeric, 2 whitespace, 3 mark, 4 Alphabetic, 5 Lowercase, 6 Uppercase.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "core/iter.h"
#include "hf/pretokenizer_detect.h"
#include "util/char_class.h"

namespace {

std::optional<vorix::PreTokenizerKind> kind_named(std::string_view name) {
    using K = vorix::PreTokenizerKind;
    if (name == "gpt2") return K::Gpt2;
    if (name == "gpt2-single-digit") return K::Gpt2SingleDigit;
    if (name == "cl100k") return K::Cl100k;
    if (name == "cl100k-single-digit") return K::Cl100kSingleDigit;
    if (name == "o200k") return K::O200k;
    if (name == "letter-mark") return K::LetterMark;
    if (name == "letter-mark-single-digit") return K::LetterMarkSingleDigit;
    return std::nullopt;
}

int print_classes() {
    std::string out(0x110000, '\0');
    for (char32_t cp = 0; cp < 0x110000; ++cp) {
        const std::uint16_t bits = cp < 0x80 ? 0 : vorix::char_bits(cp);
        const bool lower = cp < 0x80 ? vorix::is_ascii_lower(cp) : (bits & vorix::kLowercaseBit);
        const bool upper = cp < 0x80 ? vorix::is_ascii_upper(cp) : (bits & vorix::kUppercaseBit);
        const bool alpha = cp < 0x80 ? vorix::is_ascii_letter(cp) : (bits & vorix::kAlphabeticBit);
        out[cp] = static_cast<char>(vorix::is_letter(cp) | vorix::is_numeric(cp) << 1 |
                                    vorix::is_whitespace(cp) << 2 | vorix::is_mark(cp) << 3 |
                                    alpha << 4 | lower << 5 | upper << 6);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--classes") return print_classes();
    std::optional<vorix::PreTokenizerKind> kind = argc == 2 ? kind_named(argv[1]) : std::nullopt;
    std::optional<vorix::RegexPreTokenizer> regex;
    if (argc == 3 && std::string_view(argv[1]) == "--regex") {
        auto built = vorix::regex_pretokenizer_new(vorix::custom_split_patterns(argv[2]));
        if (!built) {
            std::fprintf(stderr, "pretokenize_pieces: %s\n", built.error().c_str());
            return 1;
        }
        regex = std::move(*built);
        kind = vorix::PreTokenizerKind::Regex;
    }
    if (!kind) {
        std::fprintf(stderr, "usage: pretokenize_pieces KIND|--regex PATTERN < records\n");
        return 2;
    }
    std::ios::sync_with_stdio(false);
    const std::string input((std::istreambuf_iterator<char>(std::cin)),
                            std::istreambuf_iterator<char>());
    std::string out;
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t eol = input.find('\n', at);
        if (eol == std::string::npos) break;
        const std::size_t length = std::stoull(input.substr(at, eol - at));
        if (length > input.size() - eol - 1) {
            std::fprintf(stderr, "pretokenize_pieces: record runs past the input\n");
            return 1;
        }
        const std::string_view text(input.data() + eol + 1, length);
        at = eol + 1 + length;
        vorix::PreTokenIter iter =
            vorix::make_pre_token_iter(*kind, text, regex ? &*regex : nullptr);
        std::string_view piece;
        bool first = true;
        while (vorix::next_piece(iter, piece)) {
            if (!first) out += ' ';
            first = false;
            out += std::to_string(piece.data() + piece.size() - text.data());
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
