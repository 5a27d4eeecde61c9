#include "normalizer/metaspace.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vorix {

namespace {

// `prefix`, then `text` with every space written as the marker, sized once: one pass that
// counts the spaces, one that copies.
std::string replaced(std::string_view prefix, std::string_view text) {
    const auto spaces = static_cast<std::size_t>(std::count(text.begin(), text.end(), ' '));
    std::string out(prefix.size() + text.size() + spaces * (kMetaspace.size() - 1), '\0');
    char* w = out.data();
    if (!prefix.empty()) std::memcpy(w, prefix.data(), prefix.size());
    w += prefix.size();
    for (char c : text) {
        if (c == ' ') {
            std::memcpy(w, kMetaspace.data(), kMetaspace.size());
            w += kMetaspace.size();
        } else {
            *w++ = c;
        }
    }
    return out;
}

}  // namespace

NormalizedText replace_spaces_with_metaspace(std::string_view text) {
    if (text.find(' ') == std::string_view::npos) return NormalizedText::borrow(text);
    return NormalizedText::own(replaced({}, text));
}

NormalizedText prepend_and_replace_metaspace(std::string_view text) {
    const bool prepend = text.empty() || (text[0] != ' ' && text[0] != '\t');
    if (!prepend) return replace_spaces_with_metaspace(text);
    return NormalizedText::own(replaced(kMetaspace, text));
}

}  // namespace vorix
