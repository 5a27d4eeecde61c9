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

// The interpreter whose import of the module succeeded first owns it for the life of the
// process; -1 while none has. An import under way holds it, and gives it back if it fails.
std::atomic<std::int64_t> g_owner_interpreter{-1};
PyObject* g_module = nullptr;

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

// Undoes what a failed first import made: its objects belong to an interpreter that may be
// destroyed next, and must not be handed to the interpreter that imports next.
void forget_failed_import() {
    forget_tokenizer_type();
    forget_encoding_type();
    forget_error_types();
}

// Module creation. The interpreter has already refused a sub-interpreter that must not load
// modules like this one (declared below), before any of this runs, so such a refusal leaves
// nothing behind. The claim is taken before anything is made, so that no other interpreter
// makes objects meanwhile, and given back if the import fails.
PyObject* create_module(PyObject*, PyModuleDef*) {
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) return nullptr;
    std::int64_t owner = -1;
    const bool claimed_now = g_owner_interpreter.compare_exchange_strong(owner, id);
    if (!claimed_now && owner != id) {
        PyErr_SetString(PyExc_ImportError,
                        "vorix does not support sub-interpreters: it is loaded in another "
                        "interpreter of this process");
        return nullptr;
    }
    // Imported again in the owning interpreter: the module made the first time.
    if (g_module != nullptr) return Py_NewRef(g_module);
    PyRef module = PyRef::steal(PyModule_New("vorix"));
    if (!module || !init_module(module.get())) {
        if (claimed_now) {
            forget_failed_import();
            g_owner_interpreter.store(-1);
        }
        return nullptr;
    }
    g_module = Py_NewRef(module.get());
    return module.release();
}

PyModuleDef_Slot g_module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create_module)},
    // Isolated sub-interpreters are refused by the interpreter itself, before creation.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

// Multi-phase initialisation, so that the interpreter checks whether this interpreter may load
// the module before the module makes anything in it. m_size 0: no per-module state.
PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT, "vorix", "", 0, nullptr, g_module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace vorix::py

PyMODINIT_FUNC PyInit_vorix(void) { return PyModuleDef_Init(&vorix::py::g_module_def); }
