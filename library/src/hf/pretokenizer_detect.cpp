#include "hf/pretokenizer_detect.h"

#include "tokenizer/tokenizer.h"

namespace vorix {

namespace {

bool contains(std::string_view text, std::string_view fragment) {
    return text.find(fragment) != std::string_view::npos;
}

// The family a byte-level split pattern stands for, or 0 when it decides nothing.
std::uint32_t family_of_pattern(std::string_view p) {
    if (contains(p, "\\p{Lu}") || contains(p, "\\p{Lt}") || contains(p, "\\p{Ll}")) return 3;
    if (contains(p, "[\\p{L}\\p{M}]+")) return contains(p, "\\p{N}{") ? 6 : 8;
    if (contains(p, "\\p{L}+") || contains(p, "(?i:'s|'t|'re"))
        return contains(p, "\\p{N}|") && !contains(p, "\\p{N}{") ? 5 : 2;
    return 0;
}

std::optional<std::string_view> split_regex(const JsonValue& element) {
    if (!json_type_is(&element, "Split")) return std::nullopt;
    return json_string(json_member(json_member(&element, "pattern"), "Regex"));
}

}  // namespace

bool has_digits(const JsonValue& pretokenizers) {
    if (!pretokenizers.IsArray()) return false;
    for (const JsonValue& e : pretokenizers.GetArray())
        if (json_type_is(&e, "Digits")) return true;
    return false;
}

PreTokenizerDetection detect_pretokenizer(const JsonValue& root) {
    const JsonValue* t = json_member(&root, "pre_tokenizer");
    const auto type = json_string(json_member(t, "type"));
    if (!type) return {};
    if (*type == "ByteLevel") return {std::nullopt, 1};
    if (*type == "Split") {
        const auto regex = json_string(json_member(json_member(t, "pattern"), "Regex"));
        if (!regex) return {};
        return {std::string(*regex), 0};
    }
    if (*type != "Sequence") return {};

    const JsonValue* list = json_array(json_member(t, "pretokenizers"));
    if (list == nullptr) return {};
    bool byte_level = false;
    for (const JsonValue& e : list->GetArray()) byte_level = byte_level || json_type_is(&e, "ByteLevel");

    if (byte_level) {
        for (const JsonValue& e : list->GetArray()) {
            const auto regex = split_regex(e);
            if (!regex) continue;
            if (const std::uint32_t family = family_of_pattern(*regex); family != 0)
                return {std::nullopt, family};
        }
        return {std::nullopt, has_digits(*list) ? 7u : 1u};
    }

    std::optional<std::string> joined;
    for (const JsonValue& e : list->GetArray()) {
        const auto regex = split_regex(e);
        if (!regex) continue;
        if (joined) {
            joined->push_back('|');
            joined->append(*regex);
        } else {
            joined.emplace(*regex);
        }
    }
    return {std::move(joined), 0};
}

std::string replace_lookahead(std::string_view text, std::string_view needle) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t found = needle.empty() ? std::string_view::npos : text.find(needle, pos);
        if (found == std::string_view::npos) break;
        out.append(text.substr(pos, found - pos));
        out.append("\\s+$");
        pos = found + needle.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::vector<std::pair<std::string, bool>> custom_split_patterns(std::string_view pattern) {
    if (!contains(pattern, "(?!\\S)") && !contains(pattern, "(?!\\s)"))
        return {{std::string(pattern), false}};
    std::string p = replace_lookahead(pattern, "\\s+(?!\\S)");
    p = replace_lookahead(p, "\\s+(?!\\s)");
    return {{std::move(p), false}, {"\\s+\\s", true}, {"\\s+", false}};
}

void compile_custom_pretokenizer(Tokenizer& tokenizer, const std::optional<std::string>& pattern) {
    if (tokenizer.pre_tokenizer_kind != PreTokenizerKind::None || !pattern) return;
    // This build has no regular-expression pre-tokenizer: every pattern is treated as one that
    // does not compile, so the whole normalized text stays one piece.
    (void)custom_split_patterns(*pattern);
}

}  // namespace vorix
