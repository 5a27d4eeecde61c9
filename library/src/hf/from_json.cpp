#include "hf/from_json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "common/os_error.h"
#include "common/utf8.h"
#include "hf/model_reading.h"
#include "hf/normalizer_classify.h"
#include "hf/post_processor_reading.h"
#include "hf/pretokenizer_detect.h"
#include "common/parallel.h"

namespace vorix {

namespace {

LoadIoError os_error(int code) { return LoadIoError{os_error_text(code)}; }

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// The largest tokenizer.json read: the parser's sizes and the decoder vocabulary's offsets are
// 32-bit, so a file past 4 GiB cannot be one that loads.
constexpr std::uint64_t kMaxJsonFileBytes = std::uint64_t{1} << 32;

// The whole file, not yet checked for UTF-8. Only a regular file is read (a device such as
// /dev/zero or a pipe never ends), and only up to kMaxJsonFileBytes.
std::expected<std::string, LoadIoError> read_file(const std::string& path) {
    // Non-blocking, so that opening a pipe without a writer returns at once; regular files
    // ignore the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(os_error(errno));
    FdCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(os_error(errno));
    if (S_ISDIR(info.st_mode)) return std::unexpected(os_error(EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected(LoadIoError{"not a regular file"});
    if (static_cast<std::uint64_t>(info.st_size) > kMaxJsonFileBytes)
        return std::unexpected(os_error(EFBIG));
    std::string text;
    // The size is a hint: the file is read straight into the string as far as it goes, then in
    // chunks to its true end (files under /proc report 0), never past the limit.
    if (info.st_size > 0) {
        const auto hint = static_cast<std::size_t>(info.st_size);
        int error = 0;
        text.resize_and_overwrite(hint, [&](char* data, std::size_t size) {
            std::size_t filled = 0;
            while (filled < size) {
                const ssize_t n = ::read(fd, data + filled, size - filled);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    error = errno;
                    break;
                }
                if (n == 0) break;
                filled += static_cast<std::size_t>(n);
            }
            return filled;
        });
        if (error != 0) return std::unexpected(os_error(error));
    }
    char buffer[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > kMaxJsonFileBytes)
            return std::unexpected(os_error(EFBIG));
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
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
