#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <initializer_list>

namespace vorix::py {

// The parameters of one method: names in order; the first `positional` of them may be given by
// position (the rest are keyword-only) and the first `required` of them must be given.
// Declared once per method as a function-local static.
class Signature {
public:
    static constexpr std::size_t kMaxParams = 8;

    Signature(const char* owner, const char* method, std::initializer_list<const char*> names,
              std::size_t positional, std::size_t required);

    const char* owner() const { return owner_; }
    const char* method() const { return method_; }
    std::size_t size() const { return count_; }
    const char* name(std::size_t i) const { return names_[i]; }

    // Interned parameter names, created on first use (interpreter lock held).
    bool intern_names();
    PyObject* interned(std::size_t i) const { return interned_[i]; }
    std::size_t positional() const { return positional_; }
    std::size_t required() const { return required_; }

private:
    const char* owner_;
    const char* method_;
    std::array<const char*, kMaxParams> names_{};
    std::array<PyObject*, kMaxParams> interned_{};
    std::size_t count_ = 0;
    std::size_t positional_;
    std::size_t required_;
    bool interned_ready_ = false;
};

// The bound arguments, borrowed from the caller, in declaration order; null where not given.
using Bound = std::array<PyObject*, Signature::kMaxParams>;

// Binds a fast call with keywords (positional values, then the values of `kwnames`). On a call
// form error (too many positional arguments, a missing required one, an unknown keyword, a
// parameter given twice) sets TypeError naming the class and method and returns false.
bool bind_fast(Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               Bound& out);

// The same for a call with an argument tuple and a keyword dictionary (the call slot).
bool bind_tuple(Signature& sig, PyObject* args, PyObject* kwargs, Bound& out);

// One parameter, for the converters' messages.
struct Param {
    const Signature& sig;
    std::size_t index;
    const char* name() const { return sig.name(index); }
};

}  // namespace vorix::py
