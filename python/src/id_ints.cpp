#include "id_ints.h"

#include <vector>

namespace vorix::py {

namespace {

// Vocabularies stay far below this; larger ids are made afresh each time.
constexpr TokenId kCachedIds = 1u << 20;

// Grown to the largest id met so far; only the owning interpreter touches it (under its lock).
std::vector<PyObject*>& table() {
    static std::vector<PyObject*>* ints = new std::vector<PyObject*>();
    return *ints;
}

}  // namespace

PyObject* id_int(TokenId id) {
    if (id >= kCachedIds) return PyLong_FromLong(static_cast<long>(id));
    std::vector<PyObject*>& ints = table();
    if (id >= ints.size()) {
        std::size_t size = ints.empty() ? 1024 : ints.size();
        while (size <= id) size *= 2;
        ints.resize(size, nullptr);
    }
    PyObject*& slot = ints[id];
    if (slot == nullptr) {
        slot = PyLong_FromLong(static_cast<long>(id));
        if (slot == nullptr) return nullptr;
    }
    Py_INCREF(slot);
    return slot;
}

}  // namespace vorix::py
