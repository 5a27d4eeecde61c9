/*
 * Makes the two exception types vorix raises and turns a PendingError into a set error indicator.
 * Each type is made on first use and kept in a process-wide cell that holds one strong reference
 * until forget_error_types clears it. raise_pending reaches VorixError through error_type_object,
 * and any failure to raise falls back to the internal-fault type or leaves the interpreter's own
 * error set.
 */
#include "pending_error.h"

#include <utility>

namespace vorix::py {

namespace {

// Once-initialised cells; the first value stored wins (creating a type can run interpreter
// code and so let another thread in between).
PyObject* g_error_type = nullptr;
PyObject* g_internal_fault_type = nullptr;

// Keeps whichever value reached the cell first and drops the reference to the later one, so two
// callers racing through type creation both get the same stored type.
PyObject* once(PyObject*& cell, PyObject* created) {
    if (cell == nullptr) {
        cell = created;
    } else {
        Py_XDECREF(created);
    }
    return cell;
}

}  // namespace

std::unexpected<PendingError> new_error_from_str(const char* message) {
    return std::unexpected(PendingError{PendingError::Kind::VorixError, message, {}});
}

std::unexpected<PendingError> new_error_from_string(std::string message) {
    return std::unexpected(
        PendingError{PendingError::Kind::VorixError, nullptr, std::move(message)});
}

PyObject* error_type_object() {
    if (g_error_type != nullptr) return g_error_type;
    PyObject* created = PyErr_NewException("vorix.VorixError", PyExc_Exception, nullptr);
    if (created == nullptr) {
        // A failure to make VorixError is reported as an internal fault, not as the creation error
        // itself.
        PyErr_Clear();
        raise_internal_fault("Failed to initialize new exception type.");
        return nullptr;
    }
    return once(g_error_type, created);
}

PyObject* internal_fault_type() {
    if (g_internal_fault_type != nullptr) return g_internal_fault_type;
    PyObject* created = PyErr_NewExceptionWithDoc(
        "vorix_runtime.InternalFault",
        "An internal invariant of vorix was broken or a worker thread failed.",
        PyExc_RuntimeError, nullptr);
    if (created == nullptr) return nullptr;
    return once(g_internal_fault_type, created);
}

void forget_error_types() {
    // Both cells go back to null, so the next call to either getter makes a new type.
    Py_CLEAR(g_error_type);
    Py_CLEAR(g_internal_fault_type);
}

void raise_pending(const PendingError& error) {
    // An AlreadySet failure with no error actually set would make the guard return null without an
    // exception, so an internal fault is raised in its place.
    if (error.kind == PendingError::Kind::AlreadySet) {
        if (!PyErr_Occurred()) raise_internal_fault("a failure was reported without an exception");
        return;
    }
    PyObject* type = error_type_object();
    if (type == nullptr) return;
    PyRef text = error.static_message != nullptr
                     ? PyRef::steal(PyUnicode_FromString(error.static_message))
                     : PyRef::steal(PyUnicode_FromStringAndSize(
                           error.owned_message.data(),
                           static_cast<Py_ssize_t>(error.owned_message.size())));
    // The failed string creation has already set its own error, usually MemoryError, which is left
    // in place.
    if (!text) return;
    PyErr_SetObject(type, text.get());
}

void raise_internal_fault(const char* message) {
    PyObject* type = internal_fault_type();
    if (type == nullptr) return;  // MemoryError or similar is set
    PyErr_SetString(type, message);
}

}  // namespace vorix::py
