// The entry of the extension module: PyInit_vorix, the only exported symbol.
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "encoding_object.h"
#include "pending_error.h"
#include "py_ref.h"
#include "tokenizer_object.h"

namespace vorix::py {

namespace {

// The interpreter that imported the module first owns it for the life of the process.
std::atomic<std::int64_t> g_owner_interpreter{-1};
PyObject* g_module = nullptr;

// m_size 0 (not -1): a repeated import in the owning interpreter calls PyInit_vorix again,
// which hands back the module made the first time.
PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT, "vorix", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Sets module.name = object and appends name to the module's __all__ (created on first use).
bool add_to_module(PyObject* module, const char* name, PyObject* object) {
    PyObject* dict = PyModule_GetDict(module);  // borrowed
    PyObject* all = PyDict_GetItemString(dict, "__all__");
    if (all == nullptr) {
        PyRef created = PyRef::steal(PyList_New(0));
        if (!created || PyDict_SetItemString(dict, "__all__", created.get()) < 0) return false;
        all = created.get();  // the dict holds it now
    }
    PyRef text = PyRef::steal(PyUnicode_FromString(name));
    if (!text || PyList_Append(all, text.get()) < 0) return false;
    return PyModule_AddObjectRef(module, name, object) == 0;
}

bool add_tokenizer_class(PyObject* module) {
    PyObject* type = tokenizer_type();
    return type != nullptr && add_to_module(module, "Tokenizer", type);
}

bool add_encoding_class(PyObject* module) {
    PyObject* type = encoding_type();
    return type != nullptr && add_to_module(module, "Encoding", type);
}

bool init_module(PyObject* module) {
    if (!add_tokenizer_class(module)) return false;
    if (!add_encoding_class(module)) return false;
    PyObject* error = error_type_object();
    return error != nullptr && add_to_module(module, "VorixError", error);
}

PyObject* init() {
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) return nullptr;
    std::int64_t expected = -1;
    if (!g_owner_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "vorix does not support sub-interpreters: it is loaded in another "
                        "interpreter of this process");
        return nullptr;
    }
    if (g_module != nullptr) return Py_NewRef(g_module);
    PyRef module = PyRef::steal(PyModule_Create(&g_module_def));
    if (!module || !init_module(module.get())) return nullptr;
    g_module = Py_NewRef(module.get());
    return module.release();
}

}  // namespace

}  // namespace vorix::py

PyMODINIT_FUNC PyInit_vorix(void) { return vorix::py::init(); }
