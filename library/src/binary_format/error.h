#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vorix {

// Failure to read or write a binary tokenizer file. One record per kind; the message of each is
// fixed (to_string).
struct TkzIoError {
    std::string message;  // the operating system's error text
};
struct TkzInvalidMagic {};
struct TkzUnsupportedVersion {
    std::uint32_t version = 0;
};
struct TkzInvalidEncoderType {
    std::uint32_t value = 0;
};
struct TkzInvalidPretokenizerType {
    std::uint32_t value = 0;
};
struct TkzInvalidNormalizerType {
    std::uint32_t value = 0;
};
struct TkzInvalidPostProcessorType {
    std::uint32_t value = 0;
};
struct TkzChecksumMismatch {
    std::string_view section;  // one of the section names of header.h
};
struct TkzInvalidData {
    std::string text;
};

using BinaryFormatError =
    std::variant<TkzIoError, TkzInvalidMagic, TkzUnsupportedVersion, TkzInvalidEncoderType,
                 TkzInvalidPretokenizerType, TkzInvalidNormalizerType,
                 TkzInvalidPostProcessorType, TkzChecksumMismatch, TkzInvalidData>;

// "IO error: ...", "Invalid magic bytes (not a VORX file)", "Checksum mismatch in ...", ...
std::string to_string(const BinaryFormatError& error);

inline BinaryFormatError invalid_data(std::string_view text) {
    return TkzInvalidData{std::string(text)};
}

// An operating-system error number as an Io error, in the text that tokenizer.json loading uses.
BinaryFormatError os_error(int code);

// The fixed texts of InvalidData.
inline constexpr std::string_view kFileTooSmall = "file too small";
inline constexpr std::string_view kDecoderDataTooSmall = "decoder data too small";
inline constexpr std::string_view kOffsetCountMismatch = "offset count mismatch";
inline constexpr std::string_view kDecoderDataTruncated = "decoder data truncated";
inline constexpr std::string_view kSplitDataNotAligned = "split data size not aligned";
inline constexpr std::string_view kMergeDataNotAligned =
    "merge data size not aligned (expected 12 bytes per merge)";
inline constexpr std::string_view kWordPieceConfigTooSmall = "wordpiece config too small";
inline constexpr std::string_view kWordPiecePrefixTruncated = "wordpiece prefix truncated";
inline constexpr std::string_view kUnigramConfigTooSmall = "unigram config too small";
inline constexpr std::string_view kUnigramConfigTruncated = "unigram config truncated";
inline constexpr std::string_view kDaacRefused = "failed to deserialize DAAC";
inline constexpr std::string_view kPrefixDataNotAligned = "prefix data size not aligned";

// Texts of this reader's own checks, beyond the fixed ones: a file whose checksums agree can
// still be hostile.
inline constexpr std::string_view kTokenOffsetsOutOfOrder = "token offsets decrease or pass the end";
// A version 12 SentencePiece-style file: its stored byte table.
inline constexpr std::string_view kByteTableTruncated = "byte table truncated";
inline constexpr std::string_view kByteTableMismatch =
    "byte table names a token that is not that byte";
// What the writer refuses rather than wrap a u32 field.
inline constexpr std::string_view kTooLargeForFormat =
    "tokenizer too large for the file format (a size or count above 32 bits)";
// What the writer refuses because the file would load as another tokenizer.
inline constexpr std::string_view kUnknownIdNotStorable =
    "cannot save a WordPiece encoder whose unknown id is outside its vocabulary";
inline constexpr std::string_view kPairMapNotStorable =
    "cannot save this backtracking encoder: its pair map is not the one its merge splits give, "
    "so the file would load with other merges";

}  // namespace vorix
