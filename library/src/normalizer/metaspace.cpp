#include "normalizer/metaspace.h"

#include <cstring>
#include <string>

namespace vorix {

namespace {

// Appends `text` with every space written as the marker; `first_space` is the first space's
// position (or the text's length).
void append_replaced(std::string& out, std::string_view text, std::size_t first_space) {
    std::size_t pos = 0;
    while (first_space < text.size()) {
        out.append(text.data() + pos, first_space - pos);
        out.append(kMetaspace);
        pos = first_space + 1;
        const void* next = std::memchr(text.data() + pos, ' ', text.size() - pos);
        first_space =
            next ? static_cast<std::size_t>(static_cast<const char*>(next) - text.data())
                 : text.size();
    }
    out.append(text.data() + pos, text.size() - pos);
}

std::size_t find_space(std::string_view text) {
    const std::size_t at = text.find(' ');
    return at == std::string_view::npos ? text.size() : at;
}

}  // namespace

NormalizedText replace_spaces_with_metaspace(std::string_view text) {
    const std::size_t first_space = find_space(text);
    if (first_space == text.size()) return NormalizedText::borrow(text);
    std::string out;
    out.reserve(text.size() + kMetaspace.size());
    append_replaced(out, text, first_space);
    return NormalizedText::own(std::move(out));
}

NormalizedText prepend_and_replace_metaspace(std::string_view text) {
    const bool prepend = text.empty() || (text[0] != ' ' && text[0] != '\t');
    if (!prepend) return replace_spaces_with_metaspace(text);
    std::string out;
    out.reserve(text.size() + kMetaspace.size());
    out.append(kMetaspace);
    append_replaced(out, text, find_space(text));
    return NormalizedText::own(std::move(out));
}

}  // namespace vorix
