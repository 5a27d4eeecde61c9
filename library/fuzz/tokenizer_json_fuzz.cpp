// libFuzzer harness for the tokenizer.json loader: any text gives a tokenizer or a load error,
// and a tokenizer that loads encodes and decodes a short text (part of the input itself when
// that is UTF-8) without reading outside it, looping or crashing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "hf/from_json.h"
#include "normalizer/normalizer.h"
#include "tokenizer/tokenizer.h"

using namespace vorix;

namespace {

void check_encoding(const Tokenizer& tok, std::string_view text) {
    // Offsets point into the normalized text, which may be longer than the input.
    const std::size_t bound = apply_normalizer(tok.normalizer_kind, text).view().size();
    const Encoding enc = encode_with_offsets(tok, text, true);
    for (const auto& [start, end] : enc.offsets)
        if (start > end || end > bound) std::abort();
    (void)decode(tok, enc.ids);
    (void)decode_bytes(tok, enc.ids);
    for (const TokenId id : enc.ids) (void)id_to_token(tok, id);
    (void)count_tokens(tok, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The file road refuses bytes that are not UTF-8 before parsing; Python strings are UTF-8.
    if (!is_valid_utf8(bytes)) return 0;
    auto tok = from_json_str(bytes);
    if (!tok) return 0;
    check_encoding(*tok, "Hello world, 123 \xC3\xA9t\xC3\xA9 \xE4\xB8\xAD <s> \n\n  x");
    // The input's last bytes often hold the vocabulary's own strings.
    const std::string_view tail = bytes.substr(size > 200 ? size - 200 : 0);
    if (is_valid_utf8(tail)) check_encoding(*tok, tail);
    return 0;
}
