/*
 * Reads the post-processing, padding and added-token parts of a tokenizer.json.
 * read_post_processor finds a TemplateProcessing step, either directly or as the first usable one
 * inside a Sequence. classify_template then reduces that step's "single" items to ClsSep, Bos or
 * no post-processor. Each special token's id comes from resolve_special, which checks the added
 * tokens first and the model vocab second. read_pad_id and read_added_tokens each read straight
 * from the root, and load_added_tokens builds the matcher only when at least one entry qualifies.
 */
#include "hf/post_processor_reading.h"

#include <string_view>

#include "tokenizer/tokenizer.h"

namespace vorix {

namespace {

// `resolved` stays false when the text was not found or had no unsigned id, so an id of 0 counts
// only together with `resolved`.
struct RoleSlot {
    TokenId id = 0;
    bool resolved = false;
};

// The added token with this content decides, whatever its id; only without one the vocabulary.
RoleSlot resolve_special(const JsonValue& root, std::string_view text) {
    if (const JsonValue* added = json_array(json_member(&root, "added_tokens"))) {
        for (const JsonValue& e : added->GetArray()) {
            const auto content = json_string(json_member(&e, "content"));
            if (!content || *content != text) continue;
            const auto id = json_u64(json_member(&e, "id"));
            // The first entry with matching content ends the search even when its id is not
            // unsigned; the vocab is then not consulted and the role stays unresolved.
            return id ? RoleSlot{static_cast<TokenId>(*id), true} : RoleSlot{};
        }
    }
    const JsonValue* vocab = json_object(json_member(json_member(&root, "model"), "vocab"));
    const auto id = json_u64(json_member(vocab, text));
    return id ? RoleSlot{static_cast<TokenId>(*id), true} : RoleSlot{};
}

}  // namespace

PostProcessor classify_template(const JsonValue& root, const JsonValue& items) {
    // A later item with the same role overwrites an earlier one, so a template with two [SEP]
    // items keeps the last one's resolution.
    RoleSlot cls, sep, bos;
    if (items.IsArray()) {
        for (const JsonValue& item : items.GetArray()) {
            const auto text = json_string(json_member(json_member(&item, "SpecialToken"), "id"));
            if (!text) continue;
            RoleSlot* slot = nullptr;
            if (*text == "[CLS]") slot = &cls;
            else if (*text == "[SEP]") slot = &sep;
            else if (*text == "<s>" || *text == "<|begin_of_text|>" || *text == "<bos>") slot = &bos;
            if (slot != nullptr) *slot = resolve_special(root, *text);
        }
    }
    // ClsSep needs both roles resolved, and it wins over a bos-like token in the same template.
    // For example, [CLS] $A [SEP] <s> gives ClsSep, while [CLS] with no [SEP] and no bos-like
    // token gives NoPostProcessor.
    if (cls.resolved && sep.resolved) return ClsSep{cls.id, sep.id};
    if (bos.resolved) return Bos{bos.id};
    return NoPostProcessor{};
}

PostProcessor read_post_processor(const JsonValue& root) {
    const JsonValue* p = json_member(&root, "post_processor");
    if (json_type_is(p, "TemplateProcessing")) {
        if (const JsonValue* single = json_array(json_member(p, "single")))
            return classify_template(root, *single);
    }
    // A TemplateProcessing without an array "single" also fails this test, so it yields
    // NoPostProcessor. Inside a Sequence, only the first TemplateProcessing with a "single" array
    // is used.
    if (json_type_is(p, "Sequence")) {
        if (const JsonValue* list = json_array(json_member(p, "processors"))) {
            for (const JsonValue& e : list->GetArray()) {
                if (!json_type_is(&e, "TemplateProcessing")) continue;
                if (const JsonValue* single = json_array(json_member(&e, "single")))
                    return classify_template(root, *single);
            }
        }
    }
    return NoPostProcessor{};
}

std::optional<TokenId> read_pad_id(const JsonValue& root) {
    // An explicit padding.pad_id wins; the added tokens are searched only when it is absent or not
    // an unsigned integer.
    if (const auto id = json_u64(json_member(json_member(&root, "padding"), "pad_id")))
        return static_cast<TokenId>(*id);
    const JsonValue* added = json_array(json_member(&root, "added_tokens"));
    if (added == nullptr) return std::nullopt;
    for (const JsonValue& e : added->GetArray()) {
        const auto content = json_string(json_member(&e, "content"));
        if (!content || (*content != "<|pad|>" && *content != "[PAD]" && *content != "<pad>"))
            continue;
        const auto id = json_u64(json_member(&e, "id"));
        // The first pad-text match decides: if it has no usable id, the result is nullopt and
        // later matches are not tried.
        if (!id) return std::nullopt;
        return static_cast<TokenId>(*id);
    }
    return std::nullopt;
}

std::optional<AddedToken> read_added_token(const JsonValue& element) {
    const auto id = json_u64(json_member(&element, "id"));
    const auto content = json_string(json_member(&element, "content"));
    if (!id || !content || content->size() < 2) return std::nullopt;
    return AddedToken{static_cast<TokenId>(*id), std::string(*content)};
}

std::vector<AddedToken> read_added_tokens(const JsonValue& root) {
    std::vector<AddedToken> tokens;
    const JsonValue* added = json_array(json_member(&root, "added_tokens"));
    if (added == nullptr) return tokens;
    for (const JsonValue& e : added->GetArray())
        if (auto token = read_added_token(e)) tokens.push_back(std::move(*token));
    return tokens;
}

void load_added_tokens(Tokenizer& tokenizer, const JsonValue& root) {
    const std::vector<AddedToken> tokens = read_added_tokens(root);
    // With no qualifying entries, the tokenizer's matcher is left unbuilt.
    if (!tokens.empty()) build_added_tokens_matcher(tokenizer, tokens);
}

}  // namespace vorix
