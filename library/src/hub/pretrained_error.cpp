/*
 * Renders a PretrainedError as one message by visiting whichever alternative it holds. The two
 * client failures append their message text, and the two load failures append the to_string of the
 * wrapped LoadError or BinaryFormatError.
 */
#include "hub/pretrained_error.h"

#include "common/overloaded.h"

namespace vorix {

std::string to_string(const PretrainedError& error) {
    return std::visit(
        Overloaded{
            [](const PretrainedApiInit& e) {
                return "failed to initialize HuggingFace Hub API: " + e.message;
            },
            [](const PretrainedDownload& e) {
                return "failed to download tokenizer: " + e.message;
            },
            [](const PretrainedLoad& e) {
                return "failed to load tokenizer: " + to_string(e.error);
            },
            [](const PretrainedLoadTkz& e) {
                return "failed to load .tkz tokenizer: " + to_string(e.error);
            },
        },
        error);
}

}  // namespace vorix
