/*
 * Puts valid UTF-8 text into one of the four Unicode normalization forms using the ICU Normalizer2
 * instances, and returns the input itself whenever it is already in that form.
 * normalize_unicode_in_pieces tries cheap exits first: ASCII, then a quick-yes scan. After that it
 * either reorders long runs of marks itself before composing, or asks the library for a definite
 * check and normalizes only when that check fails. Every library call goes through next_piece,
 * which cuts the text at a normalization boundary so each piece fits a 32-bit length. Library
 * failures become InternalFault.
 */
#include "normalizer/unicode_forms.h"

#include <climits>
#include <string>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include "common/internal_fault.h"
#include "normalizer/canonical_order.h"
#include "normalizer/quick_yes.h"
#include "common/utf8.h"

namespace vorix {

namespace {

// The library takes 32-bit lengths; longer texts go in pieces of at most this size.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

// Fetches the library's shared instance for the form. A failing status or a null pointer throws
// InternalFault naming the status, so a returned reference is always usable.
const icu::Normalizer2& instance(UnicodeForm form) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = nullptr;
    switch (form) {
        case UnicodeForm::Nfc:
            n = icu::Normalizer2::getNFCInstance(status);
            break;
        case UnicodeForm::Nfd:
            n = icu::Normalizer2::getNFDInstance(status);
            break;
        case UnicodeForm::Nfkc:
            n = icu::Normalizer2::getNFKCInstance(status);
            break;
        case UnicodeForm::Nfkd:
            n = icu::Normalizer2::getNFKDInstance(status);
            break;
    }
    if (U_FAILURE(status) || n == nullptr) {
        throw InternalFault(std::string("Unicode normalization data unavailable: ") +
                            u_errorName(status));
    }
    return *n;
}

// Maps each form to the form that only decomposes: the canonical forms map to Nfd and the
// compatibility forms to Nfkd. The return after the switch is reached only by values outside the
// enum.
UnicodeForm decomposing(UnicodeForm form) {
    switch (form) {
        case UnicodeForm::Nfc:
        case UnicodeForm::Nfd:
            return UnicodeForm::Nfd;
        case UnicodeForm::Nfkc:
        case UnicodeForm::Nfkd:
            return UnicodeForm::Nfkd;
    }
    return UnicodeForm::Nfd;
}

bool composes(UnicodeForm form) { return form == UnicodeForm::Nfc || form == UnicodeForm::Nfkc; }

// Pieces come from next_piece, so under normalize_unicode their length is at most kMaxPiece (2^30)
// and fits the int32_t cast.
icu::StringPiece piece_of(std::string_view text) {
    return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

// Length of the next piece of `text`: all of it when short enough, else up to a character before
// which `n` has a normalization boundary, so that the pieces normalize independently.
std::size_t next_piece(std::string_view text, const icu::Normalizer2& n, std::size_t max_piece) {
    if (text.size() <= max_piece) return text.size();
    std::size_t cut = max_piece;
    // Walks back from max_piece: first to the lead byte of the character at cut, then tests
    // whether a boundary lies before that character. For example, with max_piece 8 and a 3-byte
    // character starting at 7, cut steps from 8 to 7 and checks that character. Reaching 0 would
    // make the first piece empty, so it throws instead.
    while (cut > 0) {
        while (cut > 0 && is_utf8_continuation(static_cast<unsigned char>(text[cut]))) --cut;
        if (cut == 0) break;
        const DecodedChar c = decode_utf8(text, cut);
        if (n.hasBoundaryBefore(static_cast<UChar32>(c.cp))) return cut;
        --cut;
    }
    throw InternalFault("text too long to normalize: no normalization boundary in a piece");
}

// Checks the pieces one at a time; the text is normalized only if every piece is, so the first
// failing piece returns false.
bool library_is_normalized(const icu::Normalizer2& n, std::string_view text,
                           std::size_t max_piece) {
    while (!text.empty()) {
        const std::size_t len = next_piece(text, n, max_piece);
        UErrorCode status = U_ZERO_ERROR;
        const UBool ok = n.isNormalizedUTF8(piece_of(text.substr(0, len)), status);
        if (U_FAILURE(status)) throw InternalFault("Unicode normalization check failed");
        if (!ok) return false;
        text.remove_prefix(len);
    }
    return true;
}

// Appends each piece's result to one sink in order. Because the cuts fall at boundaries, the
// concatenation equals normalizing the whole text. The sink's size hint is clamped to INT32_MAX.
std::string library_normalize(const icu::Normalizer2& n, std::string_view text,
                              std::size_t max_piece) {
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(std::min<std::size_t>(
                                                    text.size(), INT32_MAX)));
    while (!text.empty()) {
        const std::size_t len = next_piece(text, n, max_piece);
        UErrorCode status = U_ZERO_ERROR;
        n.normalizeUTF8(0, piece_of(text.substr(0, len)), sink, nullptr, status);
        if (U_FAILURE(status)) throw InternalFault("Unicode normalization failed");
        text.remove_prefix(len);
    }
    return out;
}

}  // namespace

NormalizedText normalize_unicode_in_pieces(UnicodeForm form, std::string_view text,
                                           std::size_t max_piece) {
    // ASCII is unchanged by all four forms, so the library is never consulted for it.
    if (is_ascii(text)) return NormalizedText::borrow(text);
    const icu::Normalizer2& n = instance(form);
    if (quick_yes_throughout(form, n, text)) return NormalizedText::borrow(text);
    const icu::Normalizer2& decomposer = instance(decomposing(form));
    if (has_long_mark_run(text, decomposer)) {
        // Reorder the marks ourselves; the library then finds them in order and works linearly.
        std::string decomposed = decompose_in_canonical_order(text, decomposer);
        // The decomposing forms are finished once reordered. The composing forms then run the
        // library over the reordered decomposition.
        std::string out = composes(form) ? library_normalize(n, decomposed, max_piece)
                                         : std::move(decomposed);
        // When reordering and composing give back the same bytes, the input is borrowed rather
        // than copied.
        if (out == text) return NormalizedText::borrow(text);
        return NormalizedText::own(std::move(out));
    }
    // A definite check: the library resolves the quick check's "maybe" answers.
    if (library_is_normalized(n, text, max_piece)) return NormalizedText::borrow(text);
    return NormalizedText::own(library_normalize(n, text, max_piece));
}

NormalizedText normalize_unicode(UnicodeForm form, std::string_view text) {
    // Only texts longer than 2^30 bytes get split into more than one piece.
    return normalize_unicode_in_pieces(form, text, kMaxPiece);
}

}  // namespace vorix
