#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorix {

// Also the binary tokenizer file's normalizer type.
enum class NormalizerKind : std::uint8_t {
    Identity = 0,
    BertLowercase = 1,
    BertClean = 2,
    Nfc = 3,
    MetaspacePrepend = 4,
    NfkcMetaspace = 5,
    NfkdLowercaseMetaspace = 6,
    MetaspaceReplace = 7,
    // A Prepend of the marker with the space replacement as normalizers: the marker goes in
    // front of every non-empty text, where kind 4 (a Metaspace pre-tokenizer) adds it only to a
    // text that does not already begin with one. Added last so that files written with kinds
    // 0 to 7 read as before.
    MetaspacePrependAlways = 8,
};

// The input itself when normalization changes nothing, else a string of its own.
struct NormalizedText {
    std::string_view borrowed;
    std::string owned;
    bool is_owned = false;

    std::string_view view() const { return is_owned ? std::string_view(owned) : borrowed; }

    static NormalizedText borrow(std::string_view text) { return {text, {}, false}; }
    static NormalizedText own(std::string text) { return {{}, std::move(text), true}; }
};

// `text` must be valid UTF-8 and outlive a borrowed result.
NormalizedText apply_normalizer(NormalizerKind kind, std::string_view text);

// Whether the kind puts a "▁" in front of the text that was not in it: decoding then drops that
// one leading space, and only then.
bool prepends_marker(NormalizerKind kind);

}  // namespace vorix
