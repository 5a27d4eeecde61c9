#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <vector>

#include "py_ref.h"
#include "tokenizer/encoding.h"
#include "tokenizer/tokenizer.h"

namespace vorix::py {

// What a Python Encoding owns: the library Encoding's four lists plus the token strings and the
// special-token mask, computed once against the tokenizer that produced the ids.
struct EncodingFields {
    std::vector<TokenId> ids;
    std::vector<std::uint8_t> attention_mask;
    std::vector<std::uint8_t> type_ids;
    std::vector<Offset> offsets;
    std::string token_text;               // every token string joined
    std::vector<std::size_t> token_ends;  // end of token i in token_text
    std::vector<std::uint8_t> special_tokens_mask;
};

// Moves `encoding` in and computes the token strings and the mask; the caller holds the
// tokenizer's read lock. Touches no Python object.
EncodingFields encoding_from_library(Encoding&& encoding, const Tokenizer& tokenizer);
std::vector<EncodingFields> encodings_from_library(std::vector<Encoding>&& encodings,
                                                   const Tokenizer& tokenizer);

// A new Python Encoding owning `fields` (interpreter lock held); null with the error set on
// failure.
PyRef new_encoding_object(EncodingFields&& fields);

// The class type, created once per process; null with the error set on failure.
PyObject* encoding_type();

}  // namespace vorix::py
