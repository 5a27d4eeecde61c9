/*
 * Formats a LoadError as one line, with a prefix that names which of the three failure kinds
 * occurred.
 */
#include "hf/load_error.h"

namespace vorix {

std::string to_string(const LoadError& error) {
    // The case numbers follow the variant's order of alternatives: I/O, then JSON, then invalid
    // format.
    switch (error.index()) {
        case 0:
            return "IO error: " + std::get<LoadIoError>(error).message;
        case 1:
            return "JSON error: " + std::get<LoadJsonError>(error).message;
        default:
            return "Invalid format: " + std::string(std::get<LoadInvalidFormat>(error).text);
    }
}

}  // namespace vorix
