// libFuzzer harness for every normalizer kind and every pre-tokenizer kind over any text: bytes
// that are not UTF-8 are refused first, as the Python layer does. Normalized text stays UTF-8,
// and the pieces of every kind are non-empty and cover the text, the same whether stepped one at
// a time or all at once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "core/iter.h"
#include "normalizer/normalizer.h"

using namespace vorix;

namespace {

// The regex kind needs a compiled pattern, which the tokenizer.json harness reaches; None has
// no iterator.
constexpr PreTokenizerKind kKinds[] = {
    PreTokenizerKind::Gpt2,       PreTokenizerKind::Cl100k,
    PreTokenizerKind::Bert,       PreTokenizerKind::O200k,
    PreTokenizerKind::Cl100kSingleDigit, PreTokenizerKind::Gpt2SingleDigit,
    PreTokenizerKind::LetterMark, PreTokenizerKind::LetterMarkSingleDigit,
};

void check_pieces(std::string_view text) {
    for (const PreTokenizerKind kind : kKinds) {
        std::vector<std::string_view> stepped;
        PreTokenIter iter = make_pre_token_iter(kind, text);
        std::string_view piece;
        std::size_t pos = 0;
        while (next_piece(iter, piece)) {
            if (piece.empty() || piece.data() != text.data() + pos) std::abort();
            pos += piece.size();
            stepped.push_back(piece);
        }
        if (pos != text.size()) std::abort();
        std::size_t i = 0;
        for_each_piece(kind, text, nullptr, [&](std::string_view p) {
            if (i >= stepped.size() || p.data() != stepped[i].data() ||
                p.size() != stepped[i].size())
                std::abort();
            ++i;
        });
        if (i != stepped.size()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!is_valid_utf8(text)) return 0;
    check_pieces(text);
    for (int k = 0; k <= static_cast<int>(NormalizerKind::MetaspacePrependAlways); ++k) {
        const NormalizedText normalized = apply_normalizer(static_cast<NormalizerKind>(k), text);
        if (!is_valid_utf8(normalized.view())) std::abort();
        check_pieces(normalized.view());
    }
    return 0;
}
