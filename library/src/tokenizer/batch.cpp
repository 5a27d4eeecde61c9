#include <algorithm>

#include "tokenizer/finishing.h"
#include "tokenizer/parallel.h"
#include "tokenizer/tokenizer.h"

namespace vorix {

namespace {

// Runs `each(i)` for every text, on scoped threads in runs of ceil(n / t) texts when t >= 2 and
// there are more texts than threads; results in the order of the texts.
template <class R, class F>
std::vector<R> map_texts(std::size_t n, const F& each) {
    const std::uint64_t t = thread_count();
    std::vector<R> out;
    if (t < 2 || n <= t) {
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(each(i));
        return out;
    }
    const std::size_t c = chunk_size_for(n, t);
    const std::size_t runs = (n + c - 1) / c;
    std::vector<std::vector<R>> parts = run_scoped<std::vector<R>>(runs, [&](std::size_t r) {
        std::vector<R> part;
        const std::size_t end = std::min(n, (r + 1) * c);
        part.reserve(end - r * c);
        for (std::size_t i = r * c; i < end; ++i) part.push_back(each(i));
        return part;
    });
    out.reserve(n);
    for (auto& part : parts)
        for (auto& item : part) out.push_back(std::move(item));
    return out;
}

}  // namespace

std::vector<Encoding> encode_batch(const Tokenizer& tokenizer,
                                   std::span<const std::string_view> texts,
                                   bool add_special_tokens) {
    std::vector<Encoding> encodings = map_texts<Encoding>(
        texts.size(), [&](std::size_t i) { return encode(tokenizer, texts[i], add_special_tokens); });
    if (tokenizer.padding) {
        std::uint64_t longest = 0;
        for (const Encoding& e : encodings) longest = std::max<std::uint64_t>(longest, e.ids.size());
        const std::uint64_t target = batch_padding_target(*tokenizer.padding, longest);
        for (Encoding& e : encodings) pad_encoding(e, target, *tokenizer.padding);
    }
    return encodings;
}

std::vector<std::uint64_t> count_tokens_batch(const Tokenizer& tokenizer,
                                              std::span<const std::string_view> texts) {
    return map_texts<std::uint64_t>(texts.size(),
                                    [&](std::size_t i) { return count_tokens(tokenizer, texts[i]); });
}

}  // namespace vorix
