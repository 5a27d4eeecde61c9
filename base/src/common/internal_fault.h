#pragma once

#include <stdexcept>
#include <string>

namespace vorix {

// A broken internal invariant or a worker that could not run. The binding layer turns it into
// its internal-fault exception; library errors are returned as values instead.
struct InternalFault : std::runtime_error {
    explicit InternalFault(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vorix
