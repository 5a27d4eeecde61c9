#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "hf/json.h"
#include "hf/load_error.h"
#include "tokenizer/tokenizer.h"

namespace vorix {

// A Tokenizer from a Hugging Face tokenizer.json file: the file's normalizer, pre-tokenizer,
// model and post-processor classified into the built-in pieces. Padding and truncation start off.
std::expected<Tokenizer, LoadError> from_json(const std::string& path);

std::expected<Tokenizer, LoadError> from_json_str(std::string_view text);

std::expected<Tokenizer, LoadError> build_tokenizer_from_json(const JsonValue& root,
                                                              std::uint32_t pretokenizer_family);

// The whole file as UTF-8 text, or the I/O error.
std::expected<std::string, LoadIoError> read_utf8_file(const std::string& path);

}  // namespace vorix
