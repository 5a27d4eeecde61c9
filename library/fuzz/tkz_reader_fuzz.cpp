// libFuzzer harness for the binary tokenizer file reader: any bytes either are refused with an
// error or give a tokenizer that encodes and decodes any text without reading outside its
// tables or looping; an accepted file saves back to bytes that load again the same way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "binary_format/reader.h"
#include "binary_format/writer.h"
#include "tokenizer/tokenizer.h"

using namespace vorix;

namespace {

void exercise(const Tokenizer& t, std::string_view text) {
    const Encoding e = encode(t, text, true);
    (void)decode(t, e.ids);
    (void)decode_bytes(t, e.ids);
    (void)encode_with_offsets(t, text, true);
    (void)encode_pair(t, text, text, true);
    (void)encode_bytes(t, text);
    (void)count_tokens(t, text);
    for (TokenId id : e.ids) (void)id_to_token(t, id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto read = read_binary_tokenizer(std::span<const std::uint8_t>(data, size));
    if (!read) {
        (void)to_string(read.error());
        return 0;
    }
    const Tokenizer& t = *read;
    // The file's own bytes as text, and a few fixed texts.
    exercise(t, std::string_view(reinterpret_cast<const char*>(data), size));
    for (std::string_view text : {"", "a", "hello world", "  \n\t12345 !!", "\xE2\x96\x81x\xC3"})
        exercise(t, text);

    auto written = write_binary_tokenizer(t);
    if (!written) return 0;  // a table the format cannot hold
    auto again = read_binary_tokenizer(*written);
    if (!again) std::abort();
    auto rewritten = write_binary_tokenizer(*again);
    if (!rewritten || *rewritten != *written) std::abort();
    return 0;
}
