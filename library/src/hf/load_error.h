#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace vorix {

// Failure to build a Tokenizer from tokenizer.json.
struct LoadIoError {
    std::string message;  // the operating system's (or the UTF-8 check's) message
};

struct LoadJsonError {
    std::string message;  // names line and column
};

struct LoadInvalidFormat {
    std::string_view text;  // one of the fixed texts below
};

using LoadError = std::variant<LoadIoError, LoadJsonError, LoadInvalidFormat>;

inline constexpr std::string_view kVocabShouldBeObject = "vocab should be object";
inline constexpr std::string_view kMergesShouldBeArray = "merges should be array";
inline constexpr std::string_view kUnigramVocabShouldBeArray = "Unigram vocab should be array";
inline constexpr std::string_view kUnigramVocabIsEmpty = "Unigram vocab is empty";
inline constexpr std::string_view kUnigramUnkIdOutsideVocab = "Unigram unk_id is outside the vocab";
// The token bytes together exceed what the decoder vocabulary's 32-bit offsets can address.
inline constexpr std::string_view kVocabTooLarge = "vocab is too large";
// The vocabulary's ids are not the numbers 0 to n-1, each once: read by position they would move.
inline constexpr std::string_view kVocabIdsNotDense =
    "vocab ids should be the integers 0 to the vocab size - 1, each once";

inline constexpr std::string_view kInvalidUtf8Message = "stream did not contain valid UTF-8";

// "IO error: ...", "JSON error: ..." or "Invalid format: ...".
std::string to_string(const LoadError& error);

}  // namespace vorix
