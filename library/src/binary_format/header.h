#pragma once

// The 88-byte header of a binary tokenizer file: kinds of the pipeline pieces, then each of the
// five sections' start offset and CRC-32. Little-endian u32 fields, 8 reserved bytes last.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "binary_format/error.h"

namespace vorix {

inline constexpr std::size_t kHeaderSize = 88;
inline constexpr std::array<std::uint8_t, 4> kMagic = {'V', 'O', 'R', 'X'};
inline constexpr std::uint32_t kOldestVersion = 10;  // without a pad token id
inline constexpr std::uint32_t kWrittenVersion = 11;  // with one
// A SentencePiece-style file read as its encoder was built from tokenizer.json: daac_data holds
// the byte table, and the pieces map takes the tokens of every length. Written only where a
// version 11 reader's own rules would build another encoder (its choice among several
// single-byte tokens of one byte, its pieces map of tokens up to 16 bytes), so that earlier
// readers refuse that file alone.
inline constexpr std::uint32_t kByteTableVersion = 12;

inline constexpr std::uint32_t kEncoderTypeCount = 5;
inline constexpr std::uint32_t kPretokenizerTypeCount = 9;
inline constexpr std::uint32_t kNormalizerTypeCount = 9;

// The sections in file order.
enum class Section : std::uint8_t { TokenData, MergeData, DaacData, PrefixData, PpData };
inline constexpr std::size_t kSectionCount = 5;
inline constexpr std::array<std::string_view, kSectionCount> kSectionNames = {
    "token_data", "merge_data", "daac_data", "prefix_data", "pp_data"};

struct SectionEntry {
    std::uint32_t offset = 0;
    std::uint32_t crc = 0;
};

struct FileHeader {
    std::uint32_t version = kWrittenVersion;
    std::uint32_t encoder_type = 0;
    std::uint32_t pretokenizer_type = 0;
    std::uint32_t normalizer_type = 0;
    std::uint32_t post_processor_type = 0;
    std::uint32_t vocab_size = 0;
    std::uint32_t merged_token_count = 0;
    std::uint32_t base_count = 0;
    std::uint32_t pad_token_id = 0xFFFFFFFFu;
    std::array<SectionEntry, kSectionCount> sections{};
};

// Reads the header of a whole file and checks, in this order: its size, the magic, the version,
// the encoder, pre-tokenizer and normalizer types. The post-processor type is checked only when
// pp_data is decoded.
std::expected<FileHeader, BinaryFormatError> read_header(std::span<const std::uint8_t> file);

std::array<std::uint8_t, kHeaderSize> write_header(const FileHeader& header);

}  // namespace vorix
