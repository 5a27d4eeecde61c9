/*
 * Turns a Tokenizer into a binary tokenizer file. build_file serialises token_data, the encoder's
 * sections and the post-processor data in a fixed order, then fills a header with type tags,
 * counts, and each section's offset and checksum. write_binary_tokenizer joins the header and
 * sections into one buffer, while save hands them to replace_file as separate spans. Any failing
 * stage returns its error before a header is written.
 */
#include "binary_format/writer.h"

#include <array>
#include <span>

#include "binary_format/checksum.h"
#include "binary_format/encoder_to_sections.h"
#include "binary_format/file_io.h"
#include "binary_format/header.h"
#include "binary_format/pp_data.h"
#include "binary_format/token_data.h"

namespace vorix {

namespace {

struct FileParts {
    std::array<std::uint8_t, kHeaderSize> header;
    std::array<std::vector<std::uint8_t>, kSectionCount> sections;
};

std::expected<FileParts, BinaryFormatError> build_file(const Tokenizer& tokenizer) {
    FileParts parts;
    auto token_data = write_decoder_data(tokenizer.decoder_vocab);
    if (!token_data) return std::unexpected(std::move(token_data.error()));
    auto model = encoder_to_sections(tokenizer.encoder, tokenizer.decoder_vocab);
    if (!model) return std::unexpected(std::move(model.error()));
    auto pp_data = write_pp_data(tokenizer.post_processor);
    if (!pp_data) return std::unexpected(std::move(pp_data.error()));
    // This order is the file's section order, and the offsets below are assigned in the same
    // order.
    parts.sections = {std::move(*token_data), std::move(model->merge_data),
                      std::move(model->daac_data), std::move(model->prefix_data),
                      std::move(*pp_data)};

    FileHeader header;
    header.version = model->version;
    header.encoder_type = static_cast<std::uint32_t>(encoder_kind(tokenizer.encoder));
    header.pretokenizer_type = tokenizer.pretokenizer_family;
    header.normalizer_type = static_cast<std::uint32_t>(tokenizer.normalizer_kind);
    header.post_processor_type = static_cast<std::uint32_t>(tokenizer.post_processor.index());
    const std::size_t vocab = vocab_size(tokenizer.decoder_vocab);
    // Rejecting vocab at or above kNoToken keeps every id from 0 to vocab - 1 below it.
    if (vocab >= kNoToken) return std::unexpected(invalid_data(kTooLargeForFormat));
    header.vocab_size = static_cast<std::uint32_t>(vocab);
    header.merged_token_count = model->merged_token_count;
    header.base_count = model->base_count;
    // A tokenizer with no pad token stores kNoToken.
    header.pad_token_id = tokenizer.pad_token_id.value_or(kNoToken);
    // Offsets are u32: the whole file must stay below 4 GiB.
    std::uint64_t offset = kHeaderSize;
    for (std::size_t i = 0; i < kSectionCount; ++i) {
        // The first section starts right after the header, and each later one starts where the
        // previous one ended.
        header.sections[i] = {static_cast<std::uint32_t>(offset), checksum(parts.sections[i])};
        offset += parts.sections[i].size();
        // Checking after each addition also covers the end of the last section, so the file's
        // total size fits in 32 bits.
        if (offset > 0xFFFFFFFFu) return std::unexpected(invalid_data(kTooLargeForFormat));
    }
    parts.header = write_header(header);
    return parts;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, BinaryFormatError> write_binary_tokenizer(
    const Tokenizer& tokenizer) {
    auto parts = build_file(tokenizer);
    if (!parts) return std::unexpected(std::move(parts.error()));
    std::vector<std::uint8_t> file(parts->header.begin(), parts->header.end());
    for (const auto& s : parts->sections) file.insert(file.end(), s.begin(), s.end());
    return file;
}

std::expected<void, BinaryFormatError> save(const Tokenizer& tokenizer, const std::string& path) {
    auto parts = build_file(tokenizer);
    if (!parts) return std::unexpected(std::move(parts.error()));
    // The spans point into `parts`, which outlives the replace_file call, so no joined copy of the
    // file is made.
    std::array<std::span<const std::uint8_t>, 1 + kSectionCount> spans;
    spans[0] = parts->header;
    for (std::size_t i = 0; i < kSectionCount; ++i) spans[1 + i] = parts->sections[i];
    return replace_file(path, spans);
}

}  // namespace vorix
