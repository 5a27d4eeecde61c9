#pragma once

#include <Python.h>

#include <expected>
#include <string>

#include "py_ref.h"

namespace vorix::py {

// A failure on its way to the interpreter. Nothing of the interpreter is touched until it is
// raised (with the interpreter lock held), so a PendingError can be made while the lock is
// released.
struct PendingError {
    enum class Kind : unsigned char {
        AlreadySet,  // the interpreter's error indicator is set (argument errors and the like)
        VorixError,
    };
    Kind kind = Kind::AlreadySet;
    const char* static_message = nullptr;  // used when not null
    std::string owned_message;
};

// What a method body hands back to the guard.
using Outcome = std::expected<PyRef, PendingError>;

// The error indicator is set already.
inline std::unexpected<PendingError> error_already_set() { return std::unexpected(PendingError{}); }

// VorixError with a fixed text (option checks).
std::unexpected<PendingError> new_error_from_str(const char* message);
// VorixError with an owned text (library errors' display texts).
std::unexpected<PendingError> new_error_from_string(std::string message);

// The VorixError type, created once per process; null with the error indicator set when it
// cannot be created.
PyObject* error_type_object();

// The exception for broken invariants inside vorix (not a VorixError); created once per process.
PyObject* internal_fault_type();

// Lets go of both exception types, so that the next use creates them anew (after a failed
// import).
void forget_error_types();

// Sets the interpreter's error indicator from `error`.
void raise_pending(const PendingError& error);

// Raises the internal-fault exception with `message`.
void raise_internal_fault(const char* message);

}  // namespace vorix::py
