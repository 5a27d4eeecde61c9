#pragma once

#include <Python.h>
#include <cxxabi.h>
#include <unistd.h>

#include <exception>
#include <new>
#include <utility>

#include "common/internal_fault.h"
#include "pending_error.h"

namespace vorix::py {

// The one place where C++ exceptions become Python exceptions. Runs `body` (returning an
// Outcome) and gives the interpreter a new reference, or null with the error indicator set:
// a PendingError is raised as it says, std::bad_alloc becomes MemoryError, and every other
// exception (an InternalFault, a failed worker) becomes the internal-fault exception.
// Must be called with the interpreter lock held; guards inside `body` restore it on unwinding.
template <class Body>
PyObject* run_guarded(Body&& body) {
    try {
        Outcome outcome = std::forward<Body>(body)();
        if (outcome) return outcome->release();
        raise_pending(outcome.error());
    } catch (const abi::__forced_unwind&) {
        throw;  // thread cancellation (a daemon thread at interpreter exit) must go on unwinding
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_internal_fault(e.what());
    } catch (...) {
        raise_internal_fault("unknown internal failure");
    }
    return nullptr;
}

// Takes the interpreter lock back. A daemon thread that asks for it while the interpreter shuts
// down is ended inside PyEval_RestoreThread by a forced unwind, which would abort the process at
// the noexcept destructors that call this, or run destructors that touch Python objects without
// the lock. Such a thread is parked inside the handler instead (leaving it would end the process
// too): the process is exiting, and the thread holds nothing the exit waits for.
inline void take_lock_back(PyThreadState* state) noexcept {
    try {
        PyEval_RestoreThread(state);
    } catch (const abi::__forced_unwind&) {
        for (;;) pause();
    }
}

// Releases the interpreter lock for its lifetime. While it is released no Python object may
// be touched.
class GilRelease {
public:
    GilRelease() : state_(PyEval_SaveThread()) {}
    ~GilRelease() { take_lock_back(state_); }
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

private:
    PyThreadState* state_;
};

}  // namespace vorix::py
