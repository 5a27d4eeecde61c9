/*
 * Implements the two BERT normalizers with fast paths that avoid copying. Each first finds the
 * first byte that a marks table flags. With no flagged byte the input is borrowed, and when only
 * ASCII follows the first flagged byte, clean_ascii finishes the work byte by byte. Otherwise
 * bert_clean_text decodes UTF-8 and classifies each character with clean_action.
 * bert_clean_strip_lowercase instead decomposes the whole text to NFD, drops nonspacing marks and
 * lowercases what it keeps.
 */
#include "normalizer/bert.h"

#include <array>
#include <cstdint>
#include <string>

#include "normalizer/unicode_forms.h"
#include "common/utf8.h"
#include "unicode/unicode.h"

namespace vorix {

namespace {

using unicode::GeneralCategory;

// Bytes that BERT cleaning may change: everything but printable ASCII.
constexpr std::array<bool, 256> make_clean_marks(bool capitals) {
    std::array<bool, 256> marks{};
    for (int b = 0; b < 256; ++b) {
        // DEL (0x7F) is flagged because cleaning removes it. When capitals is set, 'A' to 'Z' are
        // flagged too, because lowercasing changes them.
        marks[b] = b < 0x20 || b > 0x7E || (capitals && b >= 'A' && b <= 'Z');
    }
    return marks;
}
constexpr std::array<bool, 256> kCleanMarks = make_clean_marks(false);
constexpr std::array<bool, 256> kLowercaseMarks = make_clean_marks(true);

// Gives text.size() when no byte is flagged, which callers take to mean that nothing changes.
std::size_t first_marked(std::string_view text, const std::array<bool, 256>& marks) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (marks[static_cast<unsigned char>(text[i])]) return i;
    }
    return text.size();
}

// What cleaning does to one character.
enum class CleanAction : std::uint8_t { Keep, Space, Remove };

CleanAction ascii_clean_action(unsigned char b) {
    if (b == '\t' || b == '\n' || b == '\r' || b == ' ') return CleanAction::Space;
    // Apart from the three whitespace controls handled above, every byte below 0x20 is removed,
    // and so is DEL. For example 0x0B disappears while 0x09 becomes ' '.
    if (b < 0x20 || b == 0x7F) return CleanAction::Remove;
    return CleanAction::Keep;
}

CleanAction clean_action(char32_t cp) {
    if (cp < 0x80) return ascii_clean_action(static_cast<unsigned char>(cp));
    if (cp == 0xFFFD) return CleanAction::Remove;
    switch (unicode::general_category(cp)) {
        case GeneralCategory::Zs:
            return CleanAction::Space;
        case GeneralCategory::Cc:
        case GeneralCategory::Cf:
        case GeneralCategory::Co:
        case GeneralCategory::Cn:
            return CleanAction::Remove;
        default:
            return CleanAction::Keep;
    }
}

// One ASCII byte cleaned (and lowercased when asked) onto `out`.
void append_clean_ascii(std::string& out, unsigned char b, bool lowercase) {
    switch (ascii_clean_action(b)) {
        case CleanAction::Space:
            out.push_back(' ');
            break;
        case CleanAction::Remove:
            break;
        case CleanAction::Keep:
            // OR-ing with 0x20 lowercases an ASCII capital: 'A' (0x41) becomes 'a' (0x61).
            out.push_back(static_cast<char>(lowercase && b >= 'A' && b <= 'Z' ? b | 0x20 : b));
            break;
    }
}

// The byte loop for ASCII text, from `start` (everything before it is kept as it is).
std::string clean_ascii(std::string_view text, std::size_t start, bool lowercase) {
    std::string out;
    out.reserve(text.size());
    // Bytes before start are unflagged, printable ASCII that cleaning leaves as they are, so they
    // are copied in one append.
    out.append(text.data(), start);
    for (std::size_t i = start; i < text.size(); ++i) {
        append_clean_ascii(out, static_cast<unsigned char>(text[i]), lowercase);
    }
    return out;
}

}  // namespace

NormalizedText bert_clean_text(std::string_view text) {
    const std::size_t first = first_marked(text, kCleanMarks);
    if (first == text.size()) return NormalizedText::borrow(text);
    // Everything before first is already ASCII, so an ASCII tail means the whole text can take the
    // byte loop.
    if (is_ascii(text.substr(first))) return NormalizedText::own(clean_ascii(text, first, false));

    // Copy only from the first character that changes.
    std::size_t pos = first;
    while (pos < text.size()) {
        const DecodedChar c = decode_utf8(text, pos);
        const CleanAction action = clean_action(c.cp);
        // A flagged character does not always change the text. A kept letter such as 'é' and a
        // plain space stay as they are, so the scan passes them and stops only at a removal or at
        // a separator other than U+0020.
        if (action == CleanAction::Remove || (action == CleanAction::Space && c.cp != ' ')) break;
        pos += c.len;
    }
    // For example "café au lait" reaches the end here and is returned borrowed, without a copy.
    if (pos == text.size()) return NormalizedText::borrow(text);

    std::string out;
    out.reserve(text.size());
    // Everything before pos was found unchanged and is copied in one append.
    out.append(text.data(), pos);
    while (pos < text.size()) {
        const DecodedChar c = decode_utf8(text, pos);
        switch (clean_action(c.cp)) {
            case CleanAction::Space:
                out.push_back(' ');
                break;
            case CleanAction::Remove:
                break;
            case CleanAction::Keep:
                out.append(text.data() + pos, c.len);
                break;
        }
        pos += c.len;
    }
    return NormalizedText::own(std::move(out));
}

NormalizedText bert_clean_strip_lowercase(std::string_view text) {
    const std::size_t first = first_marked(text, kLowercaseMarks);
    if (first == text.size()) return NormalizedText::borrow(text);
    if (is_ascii(text.substr(first))) return NormalizedText::own(clean_ascii(text, first, true));

    // The whole text is decomposed before cleaning so that accents split off their base letters.
    // "É" becomes "E" plus U+0301, the mark is dropped below, and the result is "e".
    const NormalizedText nfd = normalize_unicode(UnicodeForm::Nfd, text);
    const std::string_view decomposed = nfd.view();
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < decomposed.size()) {
        const auto b = static_cast<unsigned char>(decomposed[pos]);
        // ASCII bytes of the decomposed text skip UTF-8 decoding and take the same per-byte
        // cleaning and lowercasing as clean_ascii.
        if (b < 0x80) {
            append_clean_ascii(out, b, true);
            ++pos;
            continue;
        }
        const DecodedChar c = decode_utf8(decomposed, pos);
        pos += c.len;
        // The range U+0300 to U+036F is tested first, which spares the category lookup for those
        // characters.
        if ((c.cp >= 0x300 && c.cp <= 0x36F) ||
            unicode::general_category(c.cp) == GeneralCategory::Mn) {
            continue;
        }
        switch (clean_action(c.cp)) {
            case CleanAction::Space:
                out.push_back(' ');
                break;
            case CleanAction::Remove:
                break;
            case CleanAction::Keep: {
                char32_t lower[3];
                // Full lowercase mapping can give more than one code point. The buffer holds
                // three, and only the first n are appended.
                const int n = unicode::to_lowercase(c.cp, lower);
                for (int k = 0; k < n; ++k) append_utf8(out, lower[k]);
                break;
            }
        }
    }
    return NormalizedText::own(std::move(out));
}

}  // namespace vorix
