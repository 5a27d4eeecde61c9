/*
 * Parses JSON text into a rapidjson document and provides the lookup helpers that the
 * tokenizer.json readers use. parse_json drives the parser in iterative mode through
 * DepthLimitedHandler, which passes each event to the document and counts nesting depth. Errors
 * become messages with a line and column. The lookup helpers share one convention: a null pointer
 * means the value is missing, so a chain such as json_member(json_member(...)) needs no checks
 * between steps.
 */
#include "hf/json.h"

#include <algorithm>
#include <cstring>

#include "rapidjson/error/error.h"
#include "rapidjson/memorystream.h"
#include "rapidjson/reader.h"

namespace vorix {

namespace {

// Forwards the parser's events to the document, refusing deep nesting before it is built and
// keeping the sign of "-0" (which the parser reports as the integer 0) by making it a double.
struct DepthLimitedHandler {
    // The document being filled. Every event is forwarded to it unchanged, except that integer
    // zeros become the double -0.0.
    rapidjson::Document& document;
    // The current nesting depth of open arrays and objects. enter raises it and each End event
    // lowers it.
    int depth = 0;
    // Set when enter refuses a level, so parse_json can report the depth limit instead of the
    // parser's own abort code.
    bool too_deep = false;

    bool Null() { return document.Null(); }
    bool Bool(bool b) { return document.Bool(b); }
    bool Int(int i) { return i == 0 ? document.Double(-0.0) : document.Int(i); }
    bool Uint(unsigned u) { return document.Uint(u); }
    bool Int64(std::int64_t i) { return i == 0 ? document.Double(-0.0) : document.Int64(i); }
    bool Uint64(std::uint64_t u) { return document.Uint64(u); }
    bool Double(double d) { return document.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
        return document.RawNumber(s, n, copy);
    }
    bool String(const char* s, rapidjson::SizeType n, bool copy) {
        return document.String(s, n, copy);
    }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return document.Key(s, n, copy); }
    bool StartObject() { return enter() && document.StartObject(); }
    bool EndObject(rapidjson::SizeType n) {
        --depth;
        return document.EndObject(n);
    }
    bool StartArray() { return enter() && document.StartArray(); }
    bool EndArray(rapidjson::SizeType n) {
        --depth;
        return document.EndArray(n);
    }

    // Refuses once the depth reaches kJsonMaxDepth. Depth starts at 0 and the outermost container
    // makes it 1, so with a limit of 128 at most 127 levels nest. Returning false stops the parser
    // with an error.
    bool enter() {
        if (++depth >= kJsonMaxDepth) {
            too_deep = true;
            return false;
        }
        return true;
    }
};

// Maps parser error codes to short messages. Codes without a case of their own get the generic
// "invalid JSON".
const char* describe(rapidjson::ParseErrorCode code) {
    switch (code) {
        case rapidjson::kParseErrorDocumentEmpty:
            return "EOF while parsing a value";
        case rapidjson::kParseErrorDocumentRootNotSingular:
            return "trailing characters";
        case rapidjson::kParseErrorValueInvalid:
            return "expected value";
        case rapidjson::kParseErrorObjectMissName:
            return "key must be a string";
        case rapidjson::kParseErrorObjectMissColon:
            return "expected `:`";
        case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
            return "expected `,` or `}`";
        case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
            return "expected `,` or `]`";
        case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
        case rapidjson::kParseErrorStringEscapeInvalid:
            return "invalid escape";
        case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
            return "lone surrogate in hex escape";
        case rapidjson::kParseErrorStringMissQuotationMark:
            return "EOF while parsing a string";
        case rapidjson::kParseErrorStringInvalidEncoding:
            return "control character or invalid UTF-8 in a string";
        case rapidjson::kParseErrorNumberTooBig:
            return "number out of range";
        case rapidjson::kParseErrorNumberMissFraction:
        case rapidjson::kParseErrorNumberMissExponent:
            return "invalid number";
        default:
            return "invalid JSON";
    }
}

std::string error_at(std::string_view text, std::size_t offset, const char* what) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t column =
        offset - (last_newline == std::string_view::npos ? 0 : last_newline + 1) + 1;
    return std::string(what) + " at line " + std::to_string(line) + " column " +
           std::to_string(column);
}

}  // namespace

std::expected<JsonDocument, std::string> parse_json(std::string_view text) {
    auto document = std::make_unique<rapidjson::Document>();
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    bool too_deep = false;
    // Populate calls this with the document's own value stack. The depth flag is copied out
    // because the handler lives only inside the lambda.
    auto generate = [&](rapidjson::Document& d) {
        DepthLimitedHandler handler{d};
        // Iterative: deep nesting costs heap, not stack. The text is UTF-8 already (files are
        // checked as they are read), so the parser does not check it again.
        reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
        too_deep = handler.too_deep;
        return !reader.HasParseError();
    };
    document->Populate(generate);
    if (reader.HasParseError()) {
        // When the depth limit stopped the parse, the parser's own code is only the abort it was
        // given, so the depth message is used in its place.
        const char* what = too_deep ? "recursion limit exceeded" : describe(reader.GetParseErrorCode());
        return std::unexpected(error_at(text, reader.GetErrorOffset(), what));
    }
    // The parser takes a NUL byte for the end of the text; anything from there on is left over.
    if (stream.Tell() != text.size())
        return std::unexpected(error_at(text, stream.Tell(), "trailing characters"));
    // The document is heap-allocated, so moving it into JsonDocument keeps the value addresses
    // that views and pointers into the tree depend on.
    return JsonDocument{std::move(document)};
}

// Scans every member instead of stopping at the first match, so the last of any duplicate keys
// wins. A member found with a null value is reported as missing, just like a key that is not
// there.
const JsonValue* json_member(const JsonValue* value, std::string_view key) {
    if (value == nullptr || !value->IsObject()) return nullptr;
    const JsonValue* found = nullptr;
    for (auto it = value->MemberBegin(); it != value->MemberEnd(); ++it)
        if (json_view(it->name) == key) found = &it->value;
    return found == nullptr || found->IsNull() ? nullptr : found;
}

std::optional<std::string_view> json_string(const JsonValue* value) {
    if (value == nullptr || !value->IsString()) return std::nullopt;
    return json_view(*value);
}

const JsonValue* json_array(const JsonValue* value) {
    return value != nullptr && value->IsArray() ? value : nullptr;
}

const JsonValue* json_object(const JsonValue* value) {
    return value != nullptr && value->IsObject() ? value : nullptr;
}

// A missing "type", or one that is not a string, compares false.
bool json_type_is(const JsonValue* value, std::string_view literal) {
    const auto type = json_string(json_member(value, "type"));
    return type && *type == literal;
}

// A non-object gives an empty list. The returned views and pointers point into the document, so
// they are valid only while the document lives.
std::vector<std::pair<std::string_view, const JsonValue*>> json_sorted_members(
    const JsonValue& object) {
    std::vector<std::pair<std::string_view, const JsonValue*>> members;
    if (!object.IsObject()) return members;
    members.reserve(object.MemberCount());
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
        members.emplace_back(json_view(it->name), &it->value);
    // Stable: of equal keys the one written last ends last, and is the one kept.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Compacts in place, keeping each element only when the next one has a different key. For keys
    // written as b, a, b, the stable sort gives a, b (first), b (last), and only the last b
    // survives.
    auto kept = members.begin();
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (std::next(it) != members.end() && std::next(it)->first == it->first) continue;
        *kept++ = *it;
    }
    members.erase(kept, members.end());
    return members;
}

}  // namespace vorix
