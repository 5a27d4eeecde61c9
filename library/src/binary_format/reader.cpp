#include "binary_format/reader.h"

#include <array>
#include <utility>

#include "binary_format/checksum.h"
#include "binary_format/encoder_from_sections.h"
#include "binary_format/header.h"
#include "binary_format/pp_data.h"
#include "binary_format/token_data.h"
#include "common/whole_file.h"

namespace vorix {

namespace {

// Section offsets are u32 and the writer keeps the whole file within them: a larger file is not
// one that loads.
constexpr std::uint64_t kMaxFileBytes = 0xFFFFFFFFu;

// Each section from its own offset to the next one's (the last to the end of the file), its
// checksum compared before the next section is looked at. The checksums of the sections that
// lie within the file are computed together first.
std::expected<std::array<std::span<const std::uint8_t>, kSectionCount>, BinaryFormatError>
checked_sections(const FileHeader& header, std::span<const std::uint8_t> file) {
    std::array<std::span<const std::uint8_t>, kSectionCount> sections;
    std::size_t inside = 0;  // sections before the first one that extends outside the file
    for (; inside < kSectionCount; ++inside) {
        const std::size_t i = inside;
        const std::uint64_t start = header.sections[i].offset;
        const std::uint64_t end =
            i + 1 < kSectionCount ? header.sections[i + 1].offset : file.size();
        if (start > end || end > file.size()) break;
        sections[i] = file.subspan(start, end - start);
    }
    const std::vector<std::uint32_t> crcs =
        checksums(std::span<const std::span<const std::uint8_t>>(sections.data(), inside));
    for (std::size_t i = 0; i < kSectionCount; ++i) {
        if (i == inside) {
            return std::unexpected(
                invalid_data(std::string(kSectionNames[i]) + " extends outside the file"));
        }
        if (crcs[i] != header.sections[i].crc)
            return std::unexpected(TkzChecksumMismatch{kSectionNames[i]});
    }
    return sections;
}

}  // namespace

std::expected<Tokenizer, BinaryFormatError> from_file(const std::string& path) {
    auto file = read_regular_file(path, kMaxFileBytes);
    if (!file) return std::unexpected(TkzIoError{std::move(file.error().message)});
    return read_binary_tokenizer(std::span(reinterpret_cast<const std::uint8_t*>(file->data()),
                                           file->size()));
}

std::expected<Tokenizer, BinaryFormatError> read_binary_tokenizer(
    std::span<const std::uint8_t> file) {
    auto header = read_header(file);
    if (!header) return std::unexpected(std::move(header.error()));
    auto sections = checked_sections(*header, file);
    if (!sections) return std::unexpected(std::move(sections.error()));
    const auto section = [&](Section s) { return (*sections)[static_cast<std::size_t>(s)]; };

    Tokenizer tokenizer;
    if (!read_pp_data(header->post_processor_type, section(Section::PpData),
                      tokenizer.post_processor))
        return std::unexpected(TkzInvalidPostProcessorType{header->post_processor_type});

    auto vocab = read_decoder_data(section(Section::TokenData), header->vocab_size);
    if (!vocab) return std::unexpected(std::move(vocab.error()));
    const auto kind = static_cast<EncoderKind>(header->encoder_type);
    vocab->decode_mode = decode_mode_of(kind);

    auto built = encoder_from_sections(
        *header, *vocab,
        ModelSectionBytes{section(Section::MergeData), section(Section::DaacData),
                          section(Section::PrefixData)},
        tokenizer.encoder);
    if (!built) return std::unexpected(std::move(built.error()));

    tokenizer.pre_tokenizer_kind = pre_tokenizer_kind_from_family(header->pretokenizer_type);
    tokenizer.decoder_vocab = std::move(*vocab);
    // Post-processor ids and the pad id index no table: ids outside the vocabulary are already
    // handled by every operation (a tokenizer.json may name added tokens beyond it), so they
    // are kept as they are.
    if (header->version >= kWrittenVersion && header->pad_token_id != kNoToken)
        tokenizer.pad_token_id = header->pad_token_id;
    tokenizer.pretokenizer_family = header->pretokenizer_type;
    tokenizer.normalizer_kind = static_cast<NormalizerKind>(header->normalizer_type);
    return tokenizer;
}

}  // namespace vorix
