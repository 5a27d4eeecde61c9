#pragma once

#include <Python.h>

#include "pending_error.h"
#include "py_ref.h"
#include "rw_lock.h"
#include "tokenizer/tokenizer.h"

namespace vorix::py {

// A Python Tokenizer: the library record behind the object's reader-writer lock. The setters
// write `record.padding` and `record.truncation` under the write side; everything else reads.
struct TokenizerObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;  // calls of the object itself (tok(text)) without an args tuple
    RwLock lock;
    Tokenizer record;
};

inline TokenizerObject& tokenizer_of(PyObject* self) {
    return *reinterpret_cast<TokenizerObject*>(self);
}

// A new Python Tokenizer owning `record`, with padding and truncation switched off (interpreter
// lock held); null with the error set on failure.
PyRef new_tokenizer_object(Tokenizer&& record);

// The same as the loaders return it.
inline Outcome new_tokenizer(Tokenizer&& record) {
    PyRef object = new_tokenizer_object(std::move(record));
    if (!object) return error_already_set();
    return object;
}

// The class type, created once per process; null with the error set on failure.
PyObject* tokenizer_type();

// Lets go of the class type, so that the next use creates it anew (after a failed import).
void forget_tokenizer_type();

}  // namespace vorix::py
