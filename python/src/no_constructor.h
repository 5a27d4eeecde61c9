#pragma once

#include <Python.h>

#include <cstring>

namespace vorix::py {

// The creation slot of classes whose objects come only from vorix's own methods.
inline PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
    const char* dot = std::strrchr(type->tp_name, '.');
    PyErr_Format(PyExc_TypeError, "No constructor defined for %s",
                 dot != nullptr ? dot + 1 : type->tp_name);
    return nullptr;
}

}  // namespace vorix::py
