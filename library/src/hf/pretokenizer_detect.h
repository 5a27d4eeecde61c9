#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hf/json.h"

namespace vorix {

struct Tokenizer;

// The scanner family recognised from "pre_tokenizer" (0 none, 1-8 the byte-level families) and
// the custom split pattern when no byte-level step stands beside the "Split" steps.
struct PreTokenizerDetection {
    std::optional<std::string> pattern;
    std::uint32_t family = 0;
};

PreTokenizerDetection detect_pretokenizer(const JsonValue& root);

// Some element's "type" is "Digits".
bool has_digits(const JsonValue& pretokenizers);

// Every occurrence of `needle`, left to right without overlap, replaced by "\s+$".
std::string replace_lookahead(std::string_view text, std::string_view needle);

// The patterns handed to the regular-expression engine, in priority order, each with its
// drop-last-character flag: the look-aheads the engine lacks are rewritten into extra patterns.
std::vector<std::pair<std::string, bool>> custom_split_patterns(std::string_view pattern);

// Gives a tokenizer without a built-in pre-tokenizer the custom pattern, when it compiles; a
// pattern that does not compile leaves the whole normalized text one piece. Never fails.
void compile_custom_pretokenizer(Tokenizer& tokenizer, const std::optional<std::string>& pattern);

}  // namespace vorix
