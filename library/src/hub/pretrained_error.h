#pragma once

#include <string>
#include <variant>

#include "binary_format/error.h"
#include "hf/load_error.h"

namespace vorix {

// Failure of from_pretrained. The Hub client's errors arrive as its own message text.
struct PretrainedApiInit {
    std::string message;  // why the Hub client could not be set up
};
struct PretrainedDownload {
    std::string message;  // the client's error for tokenizer.json
};
struct PretrainedLoad {
    LoadError error;  // the downloaded tokenizer.json does not load
};
struct PretrainedLoadTkz {
    BinaryFormatError error;  // a downloaded tokenizer.tkz does not load
};

using PretrainedError =
    std::variant<PretrainedApiInit, PretrainedDownload, PretrainedLoad, PretrainedLoadTkz>;

// "failed to initialize HuggingFace Hub API: ...", "failed to download tokenizer: ...",
// "failed to load tokenizer: ..." or "failed to load .tkz tokenizer: ...".
std::string to_string(const PretrainedError& error);

}  // namespace vorix
