#include "id_ints.h"

#include <algorithm>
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

// The table with room for `id` (below kCachedIds).
std::vector<PyObject*>& table_for(TokenId id) {
    std::vector<PyObject*>& ints = table();
    if (id >= ints.size()) {
        std::size_t size = ints.empty() ? 1024 : ints.size();
        while (size <= id) size *= 2;
        ints.resize(size, nullptr);
    }
    return ints;
}

}  // namespace

PyObject* id_int(TokenId id) {
    if (id >= kCachedIds) return PyLong_FromLong(static_cast<long>(id));
    PyObject*& slot = table_for(id)[id];
    if (slot == nullptr) {
        slot = PyLong_FromLong(static_cast<long>(id));
        if (slot == nullptr) return nullptr;
    }
    Py_INCREF(slot);
    return slot;
}

PyObject* id_list(const TokenId* ids, std::size_t count) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
    if (list == nullptr) return nullptr;
    TokenId largest = 0;
    for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, ids[i]);
    PyObject** ints = table_for(std::min(largest, kCachedIds - 1)).data();
    for (std::size_t i = 0; i < count; ++i) {
        const TokenId id = ids[i];
        PyObject* item = id < kCachedIds ? ints[id] : nullptr;
        if (item != nullptr) {
            Py_INCREF(item);
        } else {
            item = id_int(id);
            if (item == nullptr) {
                Py_DECREF(list);
                return nullptr;
            }
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

}  // namespace vorix::py
