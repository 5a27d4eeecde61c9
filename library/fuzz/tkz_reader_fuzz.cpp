// libFuzzer harness for the binary tokenizer file reader: any bytes either are refused with an
// error or give a tokenizer that encodes and decodes any text without reading outside its
// tables or looping; an accepted file saves back to bytes that load again the same way.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binary_format/byte_io.h"
#include "binary_format/checksum.h"
#include "binary_format/header.h"
#include "binary_format/reader.h"
#include "binary_format/writer.h"
#include "common/utf8.h"
#include "tokenizer/tokenizer.h"

using namespace vorix;

namespace {

// Text operations take UTF-8 (as Python's str always is); raw bytes go to encode_bytes.
void exercise(const Tokenizer& t, std::string_view bytes) {
    (void)encode_bytes(t, bytes);
    const std::string text = is_valid_utf8(bytes) ? std::string(bytes) : utf8_lossy(bytes);
    const Encoding e = encode(t, text, true);
    (void)decode(t, e.ids);
    (void)decode_bytes(t, e.ids);
    (void)encode_with_offsets(t, text, true);
    (void)encode_pair(t, text, text, true);
    (void)count_tokens(t, text);
    for (TokenId id : e.ids) (void)id_to_token(t, id);
}

// The input with every section's checksum made right, so that mutated sections reach the
// decoders instead of stopping at their checksum.
std::vector<std::uint8_t> with_checksums(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    if (size < kHeaderSize) return file;
    for (std::size_t i = 0; i < kSectionCount; ++i) {
        const std::uint64_t start = load_u32(&file[40 + 8 * i]);
        const std::uint64_t end = i + 1 < kSectionCount ? load_u32(&file[48 + 8 * i]) : size;
        if (start > end || end > size) break;
        const std::uint32_t crc = checksum(std::span<const std::uint8_t>(&file[0] + start, end - start));
        store_u32(&file[44 + 8 * i], crc);
    }
    return file;
}

void check(std::span<const std::uint8_t> bytes, std::string_view first_text) {
    auto read = read_binary_tokenizer(bytes);
    if (!read) {
        (void)to_string(read.error());
        return;
    }
    const Tokenizer& t = *read;
    // The file's own first bytes as text, and a few fixed texts.
    exercise(t, first_text);
    for (std::string_view text : {"", "a", "hello world", "  \n\t12345 !!", "\xE2\x96\x81x\xC3"})
        exercise(t, text);

    auto written = write_binary_tokenizer(t);
    if (!written) return;  // a table the format cannot hold
    auto again = read_binary_tokenizer(*written);
    if (!again) std::abort();
    auto rewritten = write_binary_tokenizer(*again);
    if (!rewritten || *rewritten != *written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 4096));
    check(std::span<const std::uint8_t>(data, size), text);
    const std::vector<std::uint8_t> fixed = with_checksums(data, size);
    check(fixed, text);
    return 0;
}
