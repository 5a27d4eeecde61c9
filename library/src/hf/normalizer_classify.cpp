/*
 * Maps a tokenizer.json's "normalizer" entry to one NormalizerKind, using two facts from its
 * "pre_tokenizer": whether it has a Metaspace step and whether it has a WhitespaceSplit step.
 * classify_normalizer first reads the top-level normalizer type. For a "Sequence", it runs the
 * has_* element tests over the list in a fixed priority order. Anything it does not recognise
 * falls back to a kind chosen only by the Metaspace fact.
 */
#include "hf/normalizer_classify.h"

#include <string_view>

namespace vorix {

namespace {

constexpr std::string_view kMetaspace = "\xE2\x96\x81";  // U+2581

// T."type" is `type`, or T."pretokenizers" holds an element of that type.
bool pre_tokenizer_has(const JsonValue& root, std::string_view type) {
    const JsonValue* pre = json_member(&root, "pre_tokenizer");
    if (json_type_is(pre, type)) return true;
    // Only one level is searched: a Sequence nested inside "pretokenizers" is not looked into, so
    // its Metaspace or WhitespaceSplit steps go unseen.
    const JsonValue* list = json_array(json_member(pre, "pretokenizers"));
    if (list == nullptr) return false;
    for (const JsonValue& element : list->GetArray())
        if (json_type_is(&element, type)) return true;
    return false;
}

template <class Test>
bool any_element(const JsonValue& list, Test test) {
    // A non-array value, such as a missing list, counts as no match, so every has_* test returns
    // false instead of failing.
    if (!list.IsArray()) return false;
    for (const JsonValue& element : list.GetArray())
        if (test(element)) return true;
    return false;
}

bool string_is(const JsonValue* value, std::string_view expected) {
    const auto s = json_string(value);
    // An absent or non-string value never equals `expected`, not even an empty one.
    return s && *s == expected;
}

// "pattern"."String" is one space and "content" is the metaspace mark.
bool replaces_space_with_metaspace(const JsonValue& n) {
    // Both parts must hold: a "pattern" given as {"Regex": " "} instead of {"String": " "} does
    // not count, even when "content" is the metaspace mark.
    return string_is(json_member(json_member(&n, "pattern"), "String"), " ") &&
           string_is(json_member(&n, "content"), kMetaspace);
}

NormalizerKind bert_kind(const JsonValue& n) {
    const JsonValue* lowercase = json_member(&n, "lowercase");
    // Only a JSON true lowercases; a missing flag, false, or a string "true" all give BertClean.
    return lowercase != nullptr && lowercase->IsBool() && lowercase->GetBool()
               ? NormalizerKind::BertLowercase
               : NormalizerKind::BertClean;
}

}  // namespace

bool has_metaspace(const JsonValue& root) { return pre_tokenizer_has(root, "Metaspace"); }

bool has_lowercase(const JsonValue& normalizers) {
    return any_element(normalizers, [](const JsonValue& e) { return json_type_is(&e, "Lowercase"); });
}

bool has_precompiled(const JsonValue& normalizers) {
    return any_element(normalizers,
                       [](const JsonValue& e) { return json_type_is(&e, "Precompiled"); });
}

bool has_prepend_metaspace(const JsonValue& normalizers) {
    return any_element(normalizers, [](const JsonValue& e) {
        return json_type_is(&e, "Prepend") && string_is(json_member(&e, "prepend"), kMetaspace);
    });
}

bool has_replace_space_metaspace(const JsonValue& normalizers) {
    return any_element(normalizers, [](const JsonValue& e) {
        return json_type_is(&e, "Replace") && replaces_space_with_metaspace(e);
    });
}

NormalizerKind classify_normalizer(const JsonValue& root) {
    const bool metaspace = has_metaspace(root);
    const bool whitespace_split = pre_tokenizer_has(root, "WhitespaceSplit");
    const NormalizerKind fallback =
        metaspace ? NormalizerKind::MetaspacePrepend : NormalizerKind::Identity;

    const JsonValue* n = json_member(&root, "normalizer");
    const auto type = json_string(json_member(n, "type"));
    // A missing normalizer, or one whose "type" is not a string, takes the fallback.
    if (!type) return fallback;
    if (*type == "NFC") return NormalizerKind::Nfc;
    // A lone Lowercase becomes the NFKD-lowercase-metaspace kind only when both Metaspace and
    // WhitespaceSplit pre-tokenizer steps are present; otherwise it is read as BERT lowercasing.
    if (*type == "Lowercase")
        return metaspace && whitespace_split ? NormalizerKind::NfkdLowercaseMetaspace
                                             : NormalizerKind::BertLowercase;
    if (*type == "BertNormalizer") return bert_kind(*n);
    if (*type == "Precompiled")
        return metaspace ? NormalizerKind::NfkcMetaspace : NormalizerKind::Identity;
    if (*type == "Replace")
        return replaces_space_with_metaspace(*n) ? NormalizerKind::MetaspaceReplace : fallback;
    if (*type != "Sequence") return fallback;

    const JsonValue* list = json_array(json_member(n, "normalizers"));
    if (list == nullptr) return fallback;
    // The order of these checks sets their priority. A list holding Precompiled with a Metaspace
    // pre-tokenizer wins over any Prepend, Replace, BertNormalizer or NFC elements in the same
    // list.
    if (has_precompiled(*list) && metaspace) {
        return has_lowercase(*list) && whitespace_split ? NormalizerKind::NfkdLowercaseMetaspace
                                                        : NormalizerKind::NfkcMetaspace;
    }
    // As normalizers, Prepend marks every non-empty text; the Metaspace pre-tokenizer of the
    // fallback does not mark a text that already begins with a (replaced) space.
    if (has_prepend_metaspace(*list) && has_replace_space_metaspace(*list))
        return NormalizerKind::MetaspacePrependAlways;
    // Otherwise the first BertNormalizer or NFC element, in list order, decides: [NFC,
    // BertNormalizer] gives Nfc, and the reversed list gives a BERT kind.
    for (const JsonValue& element : list->GetArray()) {
        if (json_type_is(&element, "BertNormalizer")) return bert_kind(element);
        if (json_type_is(&element, "NFC")) return NormalizerKind::Nfc;
    }
    return fallback;
}

}  // namespace vorix
