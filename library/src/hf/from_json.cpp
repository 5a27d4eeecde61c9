#include "hf/from_json.h"

#include <cstdint>
#include <utility>

#include "common/parallel.h"
#include "common/utf8.h"
#include "common/whole_file.h"
#include "hf/model_reading.h"
#include "hf/normalizer_classify.h"
#include "hf/post_processor_reading.h"
#include "hf/pretokenizer_detect.h"

namespace vorix {

namespace {

// The largest tokenizer.json read: the parser's sizes and the decoder vocabulary's offsets are
// 32-bit, so a file past 4 GiB cannot be one that loads.
constexpr std::uint64_t kMaxJsonFileBytes = std::uint64_t{1} << 32;

// The whole file, not yet checked for UTF-8.
std::expected<std::string, LoadIoError> read_file(const std::string& path) {
    auto text = read_regular_file(path, kMaxJsonFileBytes);
    if (!text) return std::unexpected(LoadIoError{std::move(text.error().message)});
    return std::move(*text);
}

std::expected<Tokenizer, LoadError> from_json_document(const JsonDocument& document) {
    const JsonValue& root = document.root();
    PreTokenizerDetection detection = detect_pretokenizer(root);
    auto tokenizer = build_tokenizer_from_json(root, detection.family);
    if (!tokenizer) return tokenizer;
    compile_custom_pretokenizer(*tokenizer, detection.pattern);
    return tokenizer;
}

}  // namespace

std::expected<std::string, LoadIoError> read_utf8_file(const std::string& path) {
    auto text = read_file(path);
    if (text && !is_valid_utf8(*text))
        return std::unexpected(LoadIoError{std::string(kInvalidUtf8Message)});
    return text;
}

std::expected<Tokenizer, LoadError> from_json(const std::string& path) {
    auto text = read_file(path);
    if (!text) return std::unexpected(LoadError{std::move(text.error())});
    // The UTF-8 check and the parse are independent (the parser copies any bytes safely), so they
    // run side by side; text that is not UTF-8 is refused whatever the parse made of it.
    bool valid = false;
    std::expected<JsonDocument, std::string> document = std::unexpected(std::string());
    run_scoped<char>(2, [&](std::size_t part) {
        if (part == 0) valid = is_valid_utf8(*text);
        else document = parse_json(*text);
        return char{0};
    });
    if (!valid) return std::unexpected(LoadIoError{std::string(kInvalidUtf8Message)});
    if (!document) return std::unexpected(LoadJsonError{std::move(document.error())});
    return from_json_document(*document);
}

std::expected<Tokenizer, LoadError> from_json_str(std::string_view text) {
    auto document = parse_json(text);
    if (!document) return std::unexpected(LoadJsonError{std::move(document.error())});
    return from_json_document(*document);
}

std::expected<Tokenizer, LoadError> build_tokenizer_from_json(const JsonValue& root,
                                                              std::uint32_t pretokenizer_family) {
    const NormalizerKind normalizer_kind = classify_normalizer(root);
    auto model = read_model(root, normalizer_kind, pretokenizer_family);
    if (!model) return std::unexpected(std::move(model.error()));
    Tokenizer tokenizer;
    tokenizer.encoder = std::move(model->encoder);
    tokenizer.decoder_vocab = std::move(model->decoder_vocab);
    tokenizer.post_processor = read_post_processor(root);
    tokenizer.pretokenizer_family = model->pretokenizer_family;
    tokenizer.pre_tokenizer_kind = pre_tokenizer_kind_from_family(model->pretokenizer_family);
    tokenizer.normalizer_kind = normalizer_kind;
    tokenizer.pad_token_id = read_pad_id(root);
    load_added_tokens(tokenizer, root);
    return tokenizer;
}

}  // namespace vorix
