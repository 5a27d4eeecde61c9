#include "tokenizer/space_cuts.h"

#include <algorithm>
#include <cstring>

#include "unicode/unicode.h"
#include "common/utf8.h"

namespace vorix {

namespace {

enum class Neighbours {
    None,         // never cut
    NonSpace,     // any character that is not whitespace (and not an ASCII control)
    AsciiGraphic  // printable ASCII other than the space, which the Bert normalizers keep
};

Neighbours neighbours_for(NormalizerKind normalizer, PreTokenizerKind kind) {
    if (kind == PreTokenizerKind::Bert &&
        (normalizer == NormalizerKind::BertLowercase || normalizer == NormalizerKind::BertClean))
        return Neighbours::NonSpace;
    switch (normalizer) {
        case NormalizerKind::Identity:
        case NormalizerKind::Nfc:  // a space is a starter: nothing composes or reorders across it
            return Neighbours::NonSpace;
        case NormalizerKind::BertLowercase:
        case NormalizerKind::BertClean:  // they remove and rewrite characters, but not these
            return Neighbours::AsciiGraphic;
        default:
            return Neighbours::None;
    }
}

bool plain_code_point(char32_t cp, Neighbours rule) {
    if (cp < 0x80) return cp > 0x20 && cp < 0x7F;
    return rule == Neighbours::NonSpace && !unicode::is_white_space(cp);
}

char32_t char_at(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    return lead < 0x80 ? lead : decode_utf8(text, pos).cp;
}

// The character that ends just before `end` (end > 0), UTF-8 being valid.
char32_t char_before(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           is_utf8_continuation(static_cast<unsigned char>(text[start])))
        --start;
    return char_at(text, start);
}

// Whether the space at `s` stands alone between two non-whitespace characters.
bool is_cut_point(std::string_view text, std::size_t s, Neighbours rule) {
    if (s == 0 || s + 1 >= text.size()) return false;
    return plain_code_point(char_before(text, s), rule) &&
           plain_code_point(char_at(text, s + 1), rule);
}

// The last cut point in (from, to], scanning backwards.
std::size_t last_cut(std::string_view text, std::size_t from, std::size_t to, Neighbours rule) {
    std::size_t end = to + 1;  // search [from + 1, end)
    while (end > from + 1) {
        const void* hit = memrchr(text.data() + from + 1, ' ', end - (from + 1));
        if (hit == nullptr) break;
        const auto s = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (is_cut_point(text, s, rule)) return s;
        end = s;
    }
    return std::string_view::npos;
}

// The first cut point after `from`.
std::size_t next_cut(std::string_view text, std::size_t from, Neighbours rule) {
    std::size_t pos = from + 1;
    while (pos < text.size()) {
        const void* hit = std::memchr(text.data() + pos, ' ', text.size() - pos);
        if (hit == nullptr) break;
        const auto s = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (is_cut_point(text, s, rule)) return s;
        pos = s + 1;
    }
    return std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> space_cut_chunks(std::string_view stretch, std::uint64_t threads,
                                               NormalizerKind normalizer, PreTokenizerKind kind) {
    std::vector<std::string_view> chunks;
    const Neighbours rule = neighbours_for(normalizer, kind);
    // A chunk shorter than the floor costs more to hand out than it saves, and so a huge thread
    // count does not make a chunk of every cut.
    constexpr std::size_t kMinChunkBytes = 1024;
    const std::size_t target =
        std::max<std::size_t>(stretch.size() / (threads == 0 ? 1 : threads), kMinChunkBytes);
    std::size_t p = 0;
    while (p < stretch.size()) {
        std::size_t end = stretch.size();
        if (rule != Neighbours::None && stretch.size() - p > target) {
            std::size_t cut = last_cut(stretch, p, p + target, rule);
            if (cut == std::string_view::npos) cut = next_cut(stretch, p + target, rule);
            if (cut != std::string_view::npos) end = cut;
        }
        chunks.push_back(stretch.substr(p, end - p));
        p = end;
    }
    return chunks;
}

}  // namespace vorix
