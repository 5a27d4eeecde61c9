/*
 * Turns each kind of binary-format error into its message text, with one visitor branch per
 * alternative of the variant, and wraps an operating-system error number as an IO error.
 */
#include "binary_format/error.h"

#include <system_error>

#include "common/os_error.h"
#include "common/overloaded.h"

namespace vorix {

std::string to_string(const BinaryFormatError& error) {
    // Overloaded picks the lambda that takes the held alternative. Every branch must yield
    // std::string so that std::visit has a single result type.
    return std::visit(
        Overloaded{
            [](const TkzIoError& e) { return "IO error: " + e.message; },
            [](const TkzInvalidMagic&) {
                // Wrapped in std::string because a bare literal would make this branch return
                // const char*, unlike the others.
                return std::string("Invalid magic bytes (not a VORX file)");
            },
            [](const TkzUnsupportedVersion& e) {
                return "Unsupported version: " + std::to_string(e.version);
            },
            [](const TkzInvalidEncoderType& e) {
                return "Invalid encoder type: " + std::to_string(e.value);
            },
            [](const TkzInvalidPretokenizerType& e) {
                return "Invalid pretokenizer type: " + std::to_string(e.value);
            },
            [](const TkzInvalidNormalizerType& e) {
                return "Invalid normalizer type: " + std::to_string(e.value);
            },
            [](const TkzInvalidPostProcessorType& e) {
                return "Invalid post-processor type: " + std::to_string(e.value);
            },
            [](const TkzChecksumMismatch& e) {
                return "Checksum mismatch in " + std::string(e.section);
            },
            [](const TkzInvalidData& e) { return "Invalid data: " + e.text; },
        },
        error);
}

// The number becomes text here, so the error keeps only the message and not the value.
BinaryFormatError os_error(int code) { return TkzIoError{os_error_text(code)}; }

}  // namespace vorix
