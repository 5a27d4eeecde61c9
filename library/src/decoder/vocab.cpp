#include "decoder/vocab.h"

#include <algorithm>
#include <cstring>

#include "common/utf8.h"
#include "common/parallel.h"

namespace vorix {

std::optional<DecoderVocab> decoder_vocab_from_tokens(std::vector<std::string> tokens,
                                                      DecodeMode mode) {
    std::uint64_t total = 0;
    for (const std::string& t : tokens) total += t.size();
    if (total > 0xFFFFFFFFull) return std::nullopt;
    DecoderVocab vocab;
    vocab.decode_mode = mode;
    vocab.token_bytes.reserve(static_cast<std::size_t>(total));
    vocab.token_offsets.clear();
    vocab.token_offsets.reserve(tokens.size() + 1);
    for (std::string& t : tokens) {
        vocab.token_offsets.push_back(static_cast<std::uint32_t>(vocab.token_bytes.size()));
        vocab.token_bytes.append(t);
        std::string().swap(t);
    }
    vocab.token_offsets.push_back(static_cast<std::uint32_t>(vocab.token_bytes.size()));
    return vocab;
}

namespace {

// Two passes: sum the lengths, then copy into a buffer of exactly that size.
std::string decode_bytes_chunk(const DecoderVocab& vocab, std::span<const TokenId> ids) {
    const std::size_t n = vocab_size(vocab);
    const std::uint32_t* offsets = vocab.token_offsets.data();
    std::size_t total = 0;
    for (TokenId id : ids)
        if (id < n) total += offsets[id + 1] - offsets[id];
    std::string out;
    out.resize(total);
    char* dst = out.data();
    const char* src = vocab.token_bytes.data();
    for (TokenId id : ids) {
        if (id >= n) continue;  // outside the vocabulary: skipped, like the reference tokenizers
        const std::uint32_t len = offsets[id + 1] - offsets[id];
        std::memcpy(dst, src + offsets[id], len);
        dst += len;
    }
    return out;
}

}  // namespace

std::string decoder_vocab_decode_bytes(const DecoderVocab& vocab, std::span<const TokenId> ids) {
    if (ids.empty()) return {};
    // Asking for the hardware threads costs microseconds: only long lists need the answer.
    if (ids.size() < kParallelDecodeThreshold) return decode_bytes_chunk(vocab, ids);
    const std::uint64_t t = hardware_threads();
    if (t < 2) return decode_bytes_chunk(vocab, ids);
    // A run of fewer ids costs more to hand out than it saves (and a huge thread count would
    // make a run of every id).
    constexpr std::size_t kMinRun = 4096;
    const std::size_t c = std::max(chunk_size_for(ids.size(), t), kMinRun);
    const std::size_t runs = (ids.size() + c - 1) / c;
    std::vector<std::string> parts = run_scoped<std::string>(runs, [&](std::size_t i) {
        return decode_bytes_chunk(vocab, ids.subspan(i * c, std::min(c, ids.size() - i * c)));
    });
    std::size_t total = 0;
    for (const std::string& p : parts) total += p.size();
    std::string out;
    out.reserve(total);
    for (std::string& p : parts) {
        out.append(p);
        std::string().swap(p);
    }
    return out;
}

std::optional<std::string> decoder_vocab_decode(const DecoderVocab& vocab,
                                                std::span<const TokenId> ids) {
    std::string out = decoder_vocab_decode_bytes(vocab, ids);
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
}

}  // namespace vorix
