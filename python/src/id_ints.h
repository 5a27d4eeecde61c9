#pragma once

#include <Python.h>

#include <cstddef>

#include "common/token_id.h"

namespace vorix::py {

// A new reference to the Python int of a token id (interpreter lock held); null with the error
// set on failure. Ids below a bound come from a table kept for the life of the module: a list of
// ids then costs a reference count per element instead of an allocation and a free.
PyObject* id_int(TokenId id);

// A new list of the ints of `count` ids (interpreter lock held); null with the error set on
// failure. The table is grown once for the whole list, then each element is a load and a
// reference count.
PyObject* id_list(const TokenId* ids, std::size_t count);

}  // namespace vorix::py
