/*
 * Cleans UTF-8 text one character at a time, using classifiers that mark each code point as Keep,
 * Separator or Remove. strip_accents_and_clean copies only the kept characters. The collapse
 * functions pass a classifier and an emitter to collapse_into, which writes the kept characters
 * and squeezes each run of separators into one separator. The metaspace variants write a leading
 * marker first and use it as the separator.
 */
#include "normalizer/whitespace.h"

#include <cstdint>

#include "normalizer/metaspace.h"
#include "common/utf8.h"
#include "unicode/unicode.h"

namespace vorix {

namespace {

using unicode::GeneralCategory;

// Keep writes the character. Separator marks a gap, which is written once before the next kept
// character. Remove drops the character without touching the gap state.
enum class CharAction : std::uint8_t { Keep, Separator, Remove };

bool is_other_category(char32_t cp) {
    switch (unicode::general_category(cp)) {
        case GeneralCategory::Cc:
        case GeneralCategory::Cf:
        case GeneralCategory::Co:
        case GeneralCategory::Cn:
            return true;
        default:
            return false;
    }
}

// Accent stripping and control cleaning: Keep or Remove.
CharAction strip_action(char32_t cp) {
    if (cp < 0x80) {
        if (cp == '\t' || cp == '\n' || cp == '\r') return CharAction::Keep;
        return cp < 0x20 || cp == 0x7F ? CharAction::Remove : CharAction::Keep;
    }
    // The combining diacritics block U+0300 to U+036F is removed directly, before any category
    // lookup.
    if (cp >= 0x300 && cp <= 0x36F) return CharAction::Remove;
    if (cp == 0xFFFD || is_other_category(cp) ||
        unicode::general_category(cp) == GeneralCategory::Mn) {
        return CharAction::Remove;
    }
    return CharAction::Keep;
}

CharAction collapse_action(char32_t cp) {
    return unicode::is_white_space(cp) ? CharAction::Separator : CharAction::Keep;
}

// Accent stripping, then whitespace collapsing, for one character.
CharAction strip_collapse_action(char32_t cp) {
    const CharAction strip = strip_action(cp);
    // Removal wins over collapsing: a character that strip_action removes is never a separator,
    // even if it is White_Space.
    return strip == CharAction::Remove ? strip : collapse_action(cp);
}

// Unlike strip_action, this treats ASCII form feed and space as separators. From U+0080 on, Cc is
// removed, while Cf, U+FFFD and White_Space all separate.
CharAction clean_collapse_action(char32_t cp) {
    if (cp < 0x80) {
        if (cp == '\t' || cp == '\n' || cp == '\f' || cp == '\r' || cp == ' ') {
            return CharAction::Separator;
        }
        return cp < 0x20 || cp == 0x7F ? CharAction::Remove : CharAction::Keep;
    }
    const GeneralCategory cat = unicode::general_category(cp);
    if (cat == GeneralCategory::Cc) return CharAction::Remove;
    if (cat == GeneralCategory::Cf || cp == 0xFFFD || unicode::is_white_space(cp)) {
        return CharAction::Separator;
    }
    return CharAction::Keep;
}

// Appends the kept characters of `text` (by `emit`) with each run of separators as one
// `separator`, none leading and none trailing. Removed characters leave the run state as it is.
template <class Classify, class Emit>
void collapse_into(std::string& out, std::string_view text, std::string_view separator,
                   Classify classify, Emit emit) {
    // at_start stops a leading separator from being marked. pending is written only when a kept
    // character follows, so trailing separators vanish. For example, "  a \t b " gives "a b".
    bool at_start = true;
    bool pending = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const DecodedChar c = decode_utf8(text, pos);
        switch (classify(c.cp)) {
            case CharAction::Remove:
                break;
            case CharAction::Separator:
                pending = !at_start;
                break;
            case CharAction::Keep:
                if (pending) out.append(separator);
                pending = false;
                at_start = false;
                emit(out, text.substr(pos, c.len), c.cp);
                break;
        }
        pos += c.len;
    }
}

void emit_as_is(std::string& out, std::string_view bytes, char32_t) { out.append(bytes); }

void emit_lowercase(std::string& out, std::string_view bytes, char32_t cp) {
    if (cp < 0x80) {
        // For cp below 'A', cp - 'A' wraps to a huge unsigned value, so the compare with 26u picks
        // exactly A to Z. Setting bit 0x20 then lowercases those letters.
        out.push_back(static_cast<char>(cp - 'A' < 26u ? cp | 0x20 : cp));
        return;
    }
    // When the property flags say lowercasing leaves the character unchanged, its original bytes
    // are copied.
    if ((unicode::properties(cp) & unicode::kLowerChanges) == 0) {
        out.append(bytes);
        return;
    }
    char32_t lower[3];
    // to_lowercase fills at most the three slots of lower and returns how many code points it
    // wrote; each one is re-encoded as UTF-8.
    const int n = unicode::to_lowercase(cp, lower);
    for (int k = 0; k < n; ++k) append_utf8(out, lower[k]);
}

}  // namespace

NormalizedText strip_accents_and_clean(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const DecodedChar c = decode_utf8(text, pos);
        if (strip_action(c.cp) == CharAction::Keep) out.append(text.data() + pos, c.len);
        pos += c.len;
    }
    return NormalizedText::own(std::move(out));
}

NormalizedText collapse_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    collapse_into(out, text, " ", collapse_action, emit_as_is);
    return NormalizedText::own(std::move(out));
}

NormalizedText clean_and_collapse_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    collapse_into(out, text, " ", clean_collapse_action, emit_as_is);
    return NormalizedText::own(std::move(out));
}

std::string metaspace_clean_and_collapse(std::string_view text) {
    std::string out;
    out.reserve(text.size() + kMetaspace.size());
    // The marker is written even for empty text. collapse_into never writes a separator before the
    // first kept character, so the output starts with exactly one marker.
    out.append(kMetaspace);
    collapse_into(out, text, kMetaspace, clean_collapse_action, emit_as_is);
    return out;
}

std::string metaspace_strip_collapse_lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size() + kMetaspace.size());
    out.append(kMetaspace);
    // Lowercasing happens in emit, after classification, so the strip and collapse decisions see
    // the original code points.
    collapse_into(out, text, kMetaspace, strip_collapse_action, emit_lowercase);
    return out;
}

}  // namespace vorix
