// libFuzzer harness for every normalizer kind and every pre-tokenizer kind over any text: bytes
// that are not UTF-8 are refused first, as the Python layer does. Normalized text stays UTF-8;
// the pieces of every kind keep their kind's contract (below), and are the same whether stepped
// one at a time or all at once.
//
// The character tests here are the harness's own, from the Unicode tables and fixed lists,
// never the scanners' helpers, so that a scanner that misjudges a character is caught.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "core/iter.h"
#include "normalizer/normalizer.h"
#include "unicode/unicode.h"

using namespace vorix;

namespace {

// The regex kind needs a compiled pattern, which the tokenizer.json harness reaches; None has
// no iterator.
constexpr PreTokenizerKind kKinds[] = {
    PreTokenizerKind::Gpt2,       PreTokenizerKind::Cl100k,
    PreTokenizerKind::Bert,       PreTokenizerKind::O200k,
    PreTokenizerKind::Cl100kSingleDigit, PreTokenizerKind::Gpt2SingleDigit,
    PreTokenizerKind::LetterMark, PreTokenizerKind::LetterMarkSingleDigit,
};

// Digits are cut into groups of at most this many by every kind but Gpt2 (0: no limit). ASCII
// digits are numeric in every kind and in no kind part of a word or a symbol run, so their count
// in one piece is the size of the group.
std::size_t digit_group_limit(PreTokenizerKind kind) {
    switch (kind) {
        case PreTokenizerKind::Gpt2: return 0;
        case PreTokenizerKind::Cl100k:
        case PreTokenizerKind::O200k:
        case PreTokenizerKind::LetterMark: return 3;
        default: return 1;  // the single-digit kinds
    }
}

struct Char {
    char32_t cp;
    std::size_t start;
    std::size_t end;
};

// The text is valid UTF-8.
std::vector<Char> chars_of(std::string_view text) {
    std::vector<Char> out;
    for (std::size_t i = 0; i < text.size();) {
        const DecodedChar c = decode_utf8(text, i);
        out.push_back({c.cp, i, i + c.len});
        i += c.len;
    }
    return out;
}

// What Bert drops: the Unicode White_Space characters, but for vertical tab and form feed, which
// the kind keeps as characters of words (the Bert normalizers remove them before).
bool bert_space(char32_t cp) { return cp != 0x0B && cp != 0x0C && unicode::is_white_space(cp); }

// Every ASCII character that is neither a letter, a digit, a control nor space, and every P*.
bool bert_punctuation(char32_t cp) {
    if (cp < 0x80)
        return cp > 0x20 && cp < 0x7F && !unicode::is_alphabetic(cp) && !(cp >= '0' && cp <= '9');
    return unicode::is_punctuation(cp);
}

// The CJK ideograph blocks of the BERT tokenizer, each a piece of its own.
bool bert_cjk(char32_t cp) {
    constexpr char32_t kRanges[][2] = {
        {0x4E00, 0x9FFF},   {0x3400, 0x4DBF}, {0x20000, 0x2A6DF},
        {0x2A700, 0x2CEAF}, {0xF900, 0xFAFF}, {0x2F800, 0x2FA1F},
    };
    for (const auto& r : kRanges)
        if (cp >= r[0] && cp <= r[1]) return true;
    return false;
}

bool bert_alone(char32_t cp) { return bert_punctuation(cp) || bert_cjk(cp); }

// A character that can follow the first one of a Bert word: an ASCII letter or digit, or a
// character beyond ASCII that is neither dropped nor alone.
bool bert_continues_word(char32_t cp) {
    if (cp < 0x80) return unicode::is_alphabetic(cp) || (cp >= '0' && cp <= '9');
    return !bert_space(cp) && !bert_alone(cp);
}

// Bert: pieces in order and apart; what lies between them (and before the first and after the
// last) is whitespace only; a piece is one punctuation character or CJK ideograph, or a word
// that is as long as it can be.
void check_bert(std::string_view text, const std::vector<std::string_view>& pieces) {
    const std::vector<Char> chars = chars_of(text);
    std::size_t c = 0;  // the next character not yet covered
    const auto at = [&](std::size_t byte) {
        // The character that starts at `byte`, which must be a character boundary.
        while (c < chars.size() && chars[c].start < byte) {
            if (!bert_space(chars[c].cp)) std::abort();  // a gap holds something kept
            ++c;
        }
        if (c < chars.size() ? chars[c].start != byte : byte != text.size()) std::abort();
    };
    for (const std::string_view piece : pieces) {
        const auto start = static_cast<std::size_t>(piece.data() - text.data());
        if (piece.empty() || piece.data() < text.data() || start + piece.size() > text.size())
            std::abort();
        at(start);  // also refuses a piece that starts before the end of the last one
        const std::size_t end = start + piece.size();
        const Char first = chars[c++];
        if (bert_space(first.cp)) std::abort();
        if (bert_alone(first.cp)) {
            if (first.end != end) std::abort();
            continue;
        }
        while (c < chars.size() && chars[c].start < end) {
            if (!bert_continues_word(chars[c].cp)) std::abort();
            ++c;
        }
        if (c < chars.size() ? chars[c].start != end : end != text.size()) std::abort();
        if (c < chars.size() && bert_continues_word(chars[c].cp)) std::abort();  // cut short
    }
    at(text.size());
}

// Every other kind: the pieces cover the text, each made of whole characters, and digit groups
// keep their limit.
void check_cover(PreTokenizerKind kind, std::string_view text,
                 const std::vector<std::string_view>& pieces) {
    const std::size_t limit = digit_group_limit(kind);
    std::size_t pos = 0;
    for (const std::string_view piece : pieces) {
        if (piece.empty() || piece.data() != text.data() + pos) std::abort();
        if (!is_valid_utf8(piece)) std::abort();
        pos += piece.size();
        if (limit != 0) {
            std::size_t digits = 0;
            for (const char ch : piece) digits += ch >= '0' && ch <= '9';
            if (digits > limit) std::abort();
        }
    }
    if (pos != text.size()) std::abort();
}

void check_pieces(std::string_view text) {
    for (const PreTokenizerKind kind : kKinds) {
        std::vector<std::string_view> stepped;
        PreTokenIter iter = make_pre_token_iter(kind, text);
        std::string_view piece;
        while (next_piece(iter, piece)) {
            stepped.push_back(piece);
            if (stepped.size() > text.size()) std::abort();  // pieces are never empty
        }
        if (kind == PreTokenizerKind::Bert) check_bert(text, stepped);
        else check_cover(kind, text, stepped);

        std::size_t i = 0;
        for_each_piece(kind, text, nullptr, [&](std::string_view p) {
            if (i >= stepped.size() || p.data() != stepped[i].data() ||
                p.size() != stepped[i].size())
                std::abort();
            ++i;
        });
        if (i != stepped.size()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!is_valid_utf8(text)) return 0;
    check_pieces(text);
    for (int k = 0; k <= static_cast<int>(NormalizerKind::MetaspacePrependAlways); ++k) {
        const NormalizedText normalized = apply_normalizer(static_cast<NormalizerKind>(k), text);
        if (!is_valid_utf8(normalized.view())) std::abort();
        check_pieces(normalized.view());
    }
    return 0;
}
