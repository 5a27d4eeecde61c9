/*
 * Binds the arguments of a Python call to a method's parameter slots, both for the fast call form
 * (an argument array plus a tuple of keyword names) and for the tuple-and-dict form. Each path
 * clears the Bound array, copies positional values in order, resolves each keyword to a slot
 * through the Signature's interned names, then checks the required slots. Any call form error sets
 * TypeError and yields false. The interned names are made lazily on the first call that passes
 * keywords and stay in the Signature.
 */
#include "binder.h"

#include "common/internal_fault.h"

namespace vorix::py {

// Rejects a signature with more than kMaxParams names, more positional than names, or more
// required than positional; this keeps every later slot index inside the arrays.
Signature::Signature(const char* owner, const char* method,
                     std::initializer_list<const char*> names, std::size_t positional,
                     std::size_t required)
    : owner_(owner), method_(method), positional_(positional), required_(required) {
    if (names.size() > kMaxParams || positional > names.size() || required > positional) {
        throw InternalFault("malformed method signature");
    }
    for (const char* name : names) names_[count_++] = name;
}

// Names already interned are skipped, so after a failed interning a later call resumes where it
// stopped.
bool Signature::intern_names() {
    if (interned_ready_) return true;
    for (std::size_t i = 0; i < count_; ++i) {
        if (interned_[i] != nullptr) continue;
        interned_[i] = PyUnicode_InternFromString(names_[i]);  // kept for the process
        if (interned_[i] == nullptr) return false;
    }
    interned_ready_ = true;
    return true;
}

namespace {

// Always returns false so callers can return its result directly.
bool too_many_positional(const Signature& sig, Py_ssize_t given) {
    if (sig.positional() == 0) {
        PyErr_Format(PyExc_TypeError, "%s.%s() takes no positional arguments (%zd given)",
                     sig.owner(), sig.method(), given);
    } else {
        PyErr_Format(PyExc_TypeError, "%s.%s() takes at most %zu positional argument%s (%zd given)",
                     sig.owner(), sig.method(), sig.positional(),
                     sig.positional() == 1 ? "" : "s", given);
    }
    return false;
}

// Index of the parameter called `key`, or -1 (with no error set) when there is none; -2 with
// the error set when `key` is not a str.
Py_ssize_t find_keyword(const Signature& sig, PyObject* key) {
    for (std::size_t i = 0; i < sig.size(); ++i) {
        // An interned key that is the same object matches without a comparison; only when none
        // matches is the key checked and compared by value.
        if (sig.interned(i) == key) return static_cast<Py_ssize_t>(i);
    }
    if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%s.%s() keywords must be strings", sig.owner(),
                     sig.method());
        return -2;
    }
    for (std::size_t i = 0; i < sig.size(); ++i) {
        if (PyUnicode_Compare(key, sig.interned(i)) == 0) return static_cast<Py_ssize_t>(i);
    }
    return -1;
}

bool bind_keyword(const Signature& sig, PyObject* key, PyObject* value, Bound& out) {
    const Py_ssize_t i = find_keyword(sig, key);
    if (i == -2) return false;
    if (i == -1) {
        PyErr_Format(PyExc_TypeError, "%s.%s() got an unexpected keyword argument '%U'",
                     sig.owner(), sig.method(), key);
        return false;
    }
    // A non-null slot means the parameter was already bound, by position or an earlier keyword.
    if (out[static_cast<std::size_t>(i)] != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s.%s() got multiple values for argument '%s'",
                     sig.owner(), sig.method(), sig.name(static_cast<std::size_t>(i)));
        return false;
    }
    out[static_cast<std::size_t>(i)] = value;
    return true;
}

bool check_required(const Signature& sig, const Bound& out) {
    // Only the first `required` slots are checked; the constructor keeps them within the
    // positional ones.
    for (std::size_t i = 0; i < sig.required(); ++i) {
        if (out[i] == nullptr) {
            PyErr_Format(PyExc_TypeError, "%s.%s() missing required argument '%s' (pos %zu)",
                         sig.owner(), sig.method(), sig.name(i), i + 1);
            return false;
        }
    }
    return true;
}

}  // namespace

bool bind_fast(Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               Bound& out) {
    // Slots left null mark parameters not given, which check_required and the converters rely on.
    out.fill(nullptr);
    // Strips the offset flag bit that the fast call protocol may set in nargs.
    nargs = PyVectorcall_NARGS(nargs);
    if (static_cast<std::size_t>(nargs) > sig.positional()) return too_many_positional(sig, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) out[static_cast<std::size_t>(i)] = args[i];
    if (kwnames != nullptr) {
        // Interning waits until keywords appear, so calls with positional values only never
        // intern.
        if (!sig.intern_names()) return false;
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            // Keyword values follow the positional ones in args, in the order of kwnames.
            if (!bind_keyword(sig, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) {
                return false;
            }
        }
    }
    return check_required(sig, out);
}

bool bind_tuple(Signature& sig, PyObject* args, PyObject* kwargs, Bound& out) {
    out.fill(nullptr);
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    if (static_cast<std::size_t>(nargs) > sig.positional()) return too_many_positional(sig, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        out[static_cast<std::size_t>(i)] = PyTuple_GET_ITEM(args, i);
    }
    // An empty or absent dict skips interning entirely.
    if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
        if (!sig.intern_names()) return false;
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            if (!bind_keyword(sig, key, value, out)) return false;
        }
    }
    return check_required(sig, out);
}

}  // namespace vorix::py
