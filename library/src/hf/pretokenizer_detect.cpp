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

namespace {

// The pattern's top-level alternatives, or nothing when an inline flag group at the top level
// (such as "(?i)") would reach across them.
std::optional<std::vector<std::string_view>> top_level_alternatives(std::string_view p) {
    std::vector<std::string_view> alternatives;
    std::size_t depth = 0;
    std::size_t from = 0;
    bool in_class = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            if (p.substr(i).starts_with("\\Q")) {
                const std::size_t stop = p.find("\\E", i + 2);
                i = stop == std::string_view::npos ? p.size() : stop + 1;
            } else {
                ++i;
            }
        } else if (in_class) {
            if (c == ']') in_class = false;
            if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
                const std::size_t stop = p.find(":]", i + 2);
                if (stop != std::string_view::npos) i = stop + 1;
            }
        } else if (c == '[') {
            in_class = true;
            if (i + 1 < p.size() && p[i + 1] == '^') ++i;
            if (i + 1 < p.size() && p[i + 1] == ']') ++i;
        } else if (c == '(') {
            if (depth == 0 && p.substr(i).starts_with("(?")) {
                // "(?flags)" without a colon changes the flags up to the end of the pattern.
                const std::size_t stop = p.find_first_not_of("imsU-", i + 2);
                if (stop != std::string_view::npos && p[stop] == ')') return std::nullopt;
            }
            ++depth;
        } else if (c == ')') {
            if (depth > 0) --depth;
        } else if (c == '|' && depth == 0) {
            alternatives.push_back(p.substr(from, i - from));
            from = i + 1;
        }
    }
    alternatives.push_back(p.substr(from));
    return alternatives;
}

constexpr std::string_view kSpacesBeforeNonSpace = "\\s+(?!\\S)";
constexpr std::string_view kSpacesBeforeSpace = "\\s+(?!\\s)";

}  // namespace

std::vector<std::pair<std::string, bool>> custom_split_patterns(std::string_view pattern) {
    if (!contains(pattern, "(?!\\S)") && !contains(pattern, "(?!\\s)"))
        return {{std::string(pattern), false}};
    const auto alternatives = top_level_alternatives(pattern);
    const auto standalone = [](std::string_view a) {
        return a == kSpacesBeforeNonSpace || a == kSpacesBeforeSpace;
    };
    const auto plain = [](std::string_view a) {
        return !contains(a, "(?!\\S)") && !contains(a, "(?!\\s)");
    };
    bool exact = alternatives.has_value();
    if (exact) {
        for (std::string_view a : *alternatives) exact = exact && (standalone(a) || plain(a));
    }
    if (!exact) {
        // A look-ahead inside a larger alternative: rewritten in place, the whitespace runs
        // it meant matched by the extra patterns after the whole pattern.
        std::string p = replace_lookahead(pattern, kSpacesBeforeNonSpace);
        p = replace_lookahead(p, kSpacesBeforeSpace);
        return {{std::move(p), false}, {"\\s+\\s", true}, {"\\s+", false}};
    }
    // Each look-ahead alternative keeps its place among the others. "\s+(?!\S)" takes a
    // whitespace run that ends the text, else all of a longer run but its last character, else
    // nothing (the later alternatives then try): the pattern is cut there into the alternatives
    // before it with "\s+$", then "\s+\s" giving back its last character, then the rest. A greedy
    // "\s+" is never followed by whitespace, so "\s+(?!\s)" is plain "\s+".
    std::vector<std::pair<std::string, bool>> out;
    std::string current;
    const auto add = [&](std::string_view a) {
        if (!current.empty()) current.push_back('|');
        current.append(a);
    };
    for (std::string_view a : *alternatives) {
        if (a == kSpacesBeforeSpace) {
            add("\\s+");
        } else if (a == kSpacesBeforeNonSpace) {
            add("\\s+$");
            out.emplace_back(std::move(current), false);
            out.emplace_back("\\s+\\s", true);
            current.clear();
        } else {
            // An empty alternative matches the empty string; keep it where it stands.
            if (a.empty() && current.empty()) current = "(?:)";
            else add(a);
        }
    }
    if (!current.empty()) out.emplace_back(std::move(current), false);
    return out;
}

void compile_custom_pretokenizer(Tokenizer& tokenizer, const std::optional<std::string>& pattern) {
    if (tokenizer.pre_tokenizer_kind != PreTokenizerKind::None || !pattern) return;
    const std::vector<std::pair<std::string, bool>> patterns = custom_split_patterns(*pattern);
    auto regex = regex_pretokenizer_new(patterns);
    // A pattern the engine refuses leaves the whole normalized text one piece; the load goes on.
    if (!regex) return;
    tokenizer.regex = std::make_shared<const RegexPreTokenizer>(std::move(*regex));
    tokenizer.pre_tokenizer_kind = PreTokenizerKind::Regex;
}

}  // namespace vorix
