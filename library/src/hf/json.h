#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rapidjson/document.h"

namespace vorix {

using JsonValue = rapidjson::Value;

// A parsed JSON text. The value tree owns its strings and numbers.
struct JsonDocument {
    std::unique_ptr<rapidjson::Document> document;
    const JsonValue& root() const { return *document; }
};

// Arrays and objects nested this deep are refused.
inline constexpr int kJsonMaxDepth = 128;

// `text` must be valid UTF-8. One JSON value with only spaces, tabs, line feeds and carriage returns around it. On failure
// the message names the line and column where the text went wrong.
std::expected<JsonDocument, std::string> parse_json(std::string_view text);

// The reading conventions of tokenizer.json: a key looked up in a non-object is missing, a null
// value is missing, and of duplicate keys the last counts. Null pointers stand for "missing".
const JsonValue* json_member(const JsonValue* value, std::string_view key);

std::optional<std::string_view> json_string(const JsonValue* value);

// A number written without sign, fraction or exponent that fits 64 bits. Inline: the vocab
// reading asks this once per token.
inline std::optional<std::uint64_t> json_u64(const JsonValue* value) {
    // Doubles never count, even integral ones: "1.0" and "1e3" are not unsigned integers.
    if (value == nullptr || !value->IsUint64() || value->IsDouble()) return std::nullopt;
    return value->GetUint64();
}

// The value itself when it is an array (or object), else null.
const JsonValue* json_array(const JsonValue* value);
const JsonValue* json_object(const JsonValue* value);

// value."type" is a string equal to `literal`, byte for byte.
bool json_type_is(const JsonValue* value, std::string_view literal);

// An object's members in ascending byte order of their keys, one per key (the last one written).
std::vector<std::pair<std::string_view, const JsonValue*>> json_sorted_members(
    const JsonValue& object);

inline std::string_view json_view(const JsonValue& string_value) {
    return {string_value.GetString(), string_value.GetStringLength()};
}

}  // namespace vorix
