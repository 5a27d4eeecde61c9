/*
 * Maps each NormalizerKind to its normalizer, and reports whether that kind adds a leading marker.
 * The single-step kinds return their helper's result as it comes, borrowed or owned. The two
 * composed kinds run a Unicode normalization form, then a metaspace pass over its view, and give
 * an owned string for any non-empty input.
 */
#include "normalizer/normalizer.h"

#include "normalizer/bert.h"
#include "normalizer/metaspace.h"
#include "normalizer/unicode_forms.h"
#include "normalizer/whitespace.h"

namespace vorix {

NormalizedText apply_normalizer(NormalizerKind kind, std::string_view text) {
    switch (kind) {
        case NormalizerKind::Identity:
            return NormalizedText::borrow(text);
        case NormalizerKind::BertLowercase:
            return bert_clean_strip_lowercase(text);
        case NormalizerKind::BertClean:
            return bert_clean_text(text);
        case NormalizerKind::Nfc:
            return normalize_unicode(UnicodeForm::Nfc, text);
        case NormalizerKind::MetaspacePrepend:
            return prepend_and_replace_metaspace(text);
        case NormalizerKind::NfkcMetaspace: {
            // Empty input is returned borrowed before either step runs, so it stays empty.
            if (text.empty()) return NormalizedText::borrow(text);
            const NormalizedText nfkc = normalize_unicode(UnicodeForm::Nfkc, text);
            // nfkc may borrow text; its view is used only within this statement, and the owned
            // result holds no reference to either.
            return NormalizedText::own(metaspace_clean_and_collapse(nfkc.view()));
        }
        case NormalizerKind::NfkdLowercaseMetaspace: {
            if (text.empty()) return NormalizedText::borrow(text);
            const NormalizedText nfkd = normalize_unicode(UnicodeForm::Nfkd, text);
            return NormalizedText::own(metaspace_strip_collapse_lowercase(nfkd.view()));
        }
        case NormalizerKind::MetaspaceReplace:
            return replace_spaces_with_metaspace(text);
        case NormalizerKind::MetaspacePrependAlways:
            return prepend_always_and_replace_metaspace(text);
    }
    // The loaders never produce another value.
    return NormalizedText::borrow(text);
}

// Kinds 4, 5, 6 and 8 report true. MetaspaceReplace only swaps spaces, so it is grouped with the
// kinds that report false. A value outside the enum also reaches the final false.
bool prepends_marker(NormalizerKind kind) {
    switch (kind) {
        case NormalizerKind::MetaspacePrepend:
        case NormalizerKind::NfkcMetaspace:
        case NormalizerKind::NfkdLowercaseMetaspace:
        case NormalizerKind::MetaspacePrependAlways:
            return true;
        case NormalizerKind::Identity:
        case NormalizerKind::BertLowercase:
        case NormalizerKind::BertClean:
        case NormalizerKind::Nfc:
        case NormalizerKind::MetaspaceReplace:
            break;
    }
    return false;
}

}  // namespace vorix
