#include "encoding_object.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "common/checked_size.h"
#include "common/utf8.h"
#include "decoder/vocab.h"
#include "id_ints.h"
#include "no_constructor.h"
#include "per_thread.h"
#include "tokenizer_object.h"
#include "tokenizer/map_texts.h"
#include "tokenizer/post_processor.h"

namespace vorix::py {

namespace {

// The header of an Encoding; its data follows in the same allocation, in this order: offsets,
// ids (u32), the stored byte lists. A byte list whose entries are all equal is not stored: its
// `fill` value stands for every entry. The token strings are made when they are read, from the
// tokenizer's vocabulary: the Encoding holds a reference to its tokenizer, whose vocabulary never
// changes (only padding and truncation do), so the strings are the ones construction would have
// made, and an Encoding whose tokens nobody reads never pays for them.
struct Slab;

struct EncodingObject {
    PyObject_VAR_HEAD
    PyObject* tokenizer;       // strong reference, set when the memory becomes an object
    Slab* slab;                // the slab holding the memory (heap Slab)
    std::size_t count;         // ids, and entries of every list but offsets
    std::size_t offset_count;  // 0 or count
    std::uint8_t attention_fill;
    std::uint8_t type_fill;
    std::uint8_t special_fill;
    bool attention_stored;
    bool type_stored;
    bool special_stored;
    EncodingHeap heap;
};
static_assert(sizeof(EncodingObject) % alignof(Offset) == 0);

// Where each part of the data lives.
struct Layout {
    const Offset* offsets;
    const TokenId* ids;
    const std::uint8_t* attention;
    const std::uint8_t* types;
    const std::uint8_t* special;
};

template <class Object, class Byte>
Layout layout_of(Object* o, Byte* base) {
    Layout l{};
    Byte* p = base + sizeof(EncodingObject);
    l.offsets = reinterpret_cast<const Offset*>(p);
    p += o->offset_count * sizeof(Offset);
    l.ids = reinterpret_cast<const TokenId*>(p);
    p += o->count * sizeof(TokenId);
    l.attention = reinterpret_cast<const std::uint8_t*>(p);
    if (o->attention_stored) p += o->count;
    l.types = reinterpret_cast<const std::uint8_t*>(p);
    if (o->type_stored) p += o->count;
    l.special = reinterpret_cast<const std::uint8_t*>(p);
    return l;
}

const EncodingObject& object_of(PyObject* self) {
    return *reinterpret_cast<const EncodingObject*>(self);
}

Layout layout(PyObject* self) {
    return layout_of(&object_of(self), reinterpret_cast<const unsigned char*>(self));
}

// Whether a byte list may be left out, and the value that then stands for its entries.
bool uniform(std::span<const std::uint8_t> values, std::uint8_t empty_fill, std::uint8_t& fill) {
    if (values.empty()) {
        fill = empty_fill;
        return true;
    }
    fill = values[0];
    return std::all_of(values.begin(), values.end(), [&](std::uint8_t v) { return v == fill; });
}

// Room for `n` entries of `size` bytes each, added to `total`; throws when it cannot exist.
void add_room(std::size_t& total, std::size_t n, std::size_t size) {
    check_allocation(n, size);
    total = saturating_add(total, n * size);
}

// A new list of `count` items, item i made by `make(i)` (a new reference, or null with an
// exception set).
template <class Make>
PyObject* list_of(std::size_t count, const Make& make) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(count)));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        PyObject* item = make(i);
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

PyObject* small_int_list(std::span<const std::uint8_t> stored, bool is_stored, std::uint8_t fill,
                         std::size_t count) {
    return list_of(count,
                   [&](std::size_t i) { return PyLong_FromLong(is_stored ? stored[i] : fill); });
}

PyObject* get_ids(PyObject* self, void*) {
    const TokenId* ids = layout(self).ids;
    return id_list(ids, object_of(self).count);
}
static_assert(sizeof(long) > sizeof(TokenId));

PyObject* get_attention_mask(PyObject* self, void*) {
    const EncodingObject& o = object_of(self);
    return small_int_list({layout(self).attention, o.attention_stored ? o.count : 0},
                          o.attention_stored, o.attention_fill, o.count);
}

PyObject* get_type_ids(PyObject* self, void*) {
    const EncodingObject& o = object_of(self);
    return small_int_list({layout(self).types, o.type_stored ? o.count : 0}, o.type_stored,
                          o.type_fill, o.count);
}

PyObject* get_special_tokens_mask(PyObject* self, void*) {
    const EncodingObject& o = object_of(self);
    return small_int_list({layout(self).special, o.special_stored ? o.count : 0},
                          o.special_stored, o.special_fill, o.count);
}

// The token string of each id as the library's id_to_token gives it ("" for an id that neither
// the vocabulary nor an added token holds; bytes that are not UTF-8 with U+FFFD in their place).
PyObject* get_tokens(PyObject* self, void*) {
    const TokenId* ids = layout(self).ids;
    const Tokenizer& tokenizer = tokenizer_of(object_of(self).tokenizer).record;
    return list_of(object_of(self).count, [&](std::size_t i) {
        const std::string_view bytes = token_bytes(tokenizer, ids[i]).value_or(std::string_view());
        if (is_ascii(bytes) || is_valid_utf8(bytes))
            return PyUnicode_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
        const std::string text = utf8_lossy(bytes);
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    });
}

PyObject* get_offsets(PyObject* self, void*) {
    const Offset* offsets = layout(self).offsets;
    return list_of(object_of(self).offset_count, [&](std::size_t i) {
        return Py_BuildValue("(KK)", static_cast<unsigned long long>(offsets[i].first),
                             static_cast<unsigned long long>(offsets[i].second));
    });
}

Py_ssize_t encoding_len(PyObject* self) { return static_cast<Py_ssize_t>(object_of(self).count); }

PyObject* encoding_repr(PyObject* self) {
    // The three lists have one length.
    const std::size_t n = object_of(self).count;
    return PyUnicode_FromFormat(
        "Encoding(ids=[...%zu], attention_mask=[...%zu], type_ids=[...%zu])", n, n, n);
}

// A block of Encodings made one after another by one thread. `users` counts them, plus one while
// the thread still carves from it; whoever drops the last use frees it. Encodings die with the
// interpreter lock held, but the carving thread may run without it, so the count is atomic.
struct Slab {
    std::atomic<std::size_t> users;
};
constexpr std::size_t kSlabBytes = std::size_t{16} << 10;
// A block takes a multiple of this, so that every Encoding is aligned as the raw heap's are.
constexpr std::size_t kBlockAlign = 16;
constexpr std::size_t kSlabHeader = (sizeof(Slab) + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
// Larger Encodings get a slab of their own: a few of them would leave most of a shared one unused.
constexpr std::size_t kLargestShared = kSlabBytes / 8;

void release(Slab* slab) noexcept {
    if (slab->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        slab->~Slab();
        PyMem_RawFree(slab);
    }
}

Slab* new_slab(std::size_t bytes) {
    void* memory = PyMem_RawMalloc(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return new (memory) Slab{1};
}

// The slab a thread carves from, and how much of it is taken (header included).
struct SlabCursor {
    Slab* slab = nullptr;
    std::size_t used = 0;
    SlabCursor() = default;
    SlabCursor(const SlabCursor&) = delete;
    SlabCursor& operator=(const SlabCursor&) = delete;
    ~SlabCursor() {
        if (slab != nullptr) release(slab);
    }
};

// `bytes` of slab memory, counted as one more use of the slab it returns in `owner`.
void* carve(std::size_t bytes, Slab*& owner) {
    bytes = (bytes + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
    if (bytes > kLargestShared) {
        owner = new_slab(kSlabHeader + bytes);
        return reinterpret_cast<unsigned char*>(owner) + kSlabHeader;
    }
    SlabCursor& cursor = per_thread<SlabCursor>();
    if (cursor.slab == nullptr || cursor.used + bytes > kSlabBytes) {
        Slab* fresh = new_slab(kSlabBytes);
        if (cursor.slab != nullptr) release(cursor.slab);
        cursor.slab = fresh;
        cursor.used = kSlabHeader;
    }
    void* block = reinterpret_cast<unsigned char*>(cursor.slab) + cursor.used;
    cursor.used += bytes;
    cursor.slab->users.fetch_add(1, std::memory_order_relaxed);
    owner = cursor.slab;
    return block;
}

void free_encoding_memory(void* memory) {
    const EncodingObject* o = static_cast<const EncodingObject*>(memory);
    switch (o->heap) {
        case EncodingHeap::Object:
            PyObject_Free(memory);
            break;
        case EncodingHeap::Raw:
            PyMem_RawFree(memory);
            break;
        case EncodingHeap::Slab:
            release(o->slab);
            break;
    }
}

void encoding_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    Py_XDECREF(object_of(self).tokenizer);
    free_encoding_memory(self);
    Py_DECREF(type);
}

const char kEncodingClassDoc[] =
    "Result of encoding text, with token IDs, attention mask, and type IDs.";

PyGetSetDef kEncodingGetters[] = {
    {"ids", get_ids, nullptr, "", nullptr},
    {"tokens", get_tokens, nullptr, "", nullptr},
    {"special_tokens_mask", get_special_tokens_mask, nullptr, "", nullptr},
    {"attention_mask", get_attention_mask, nullptr, "", nullptr},
    {"type_ids", get_type_ids, nullptr, "", nullptr},
    {"offsets", get_offsets, nullptr, "", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kEncodingSlots[] = {
    {Py_tp_doc, const_cast<char*>(kEncodingClassDoc)},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(encoding_dealloc)},
    {Py_tp_free, reinterpret_cast<void*>(free_encoding_memory)},
    {Py_tp_getset, kEncodingGetters},
    {Py_tp_repr, reinterpret_cast<void*>(encoding_repr)},
    {Py_sq_length, reinterpret_cast<void*>(encoding_len)},
    {0, nullptr},
};

// Made without a module of its own: the interpreter reports it as a builtin. The item size of 1
// makes the data part of the object's size as the interpreter reports it.
PyType_Spec kEncodingSpec = {
    "builtins.Encoding",
    static_cast<int>(sizeof(EncodingObject)),
    1,
    Py_TPFLAGS_DEFAULT,
    kEncodingSlots,
};

PyObject* g_encoding_type = nullptr;

}  // namespace

void EncodingMemoryFree::operator()(void* memory) const noexcept { free_encoding_memory(memory); }

EncodingMemory build_encoding(const EncodingParts& parts, const Tokenizer& tokenizer,
                              EncodingHeap heap, const BatchOwner* owner) {
    const std::size_t n = parts.ids.size();
    EncodingObject header{};
    header.count = n;
    header.offset_count = parts.offsets.size();
    header.attention_stored = !uniform(parts.attention_mask, 1, header.attention_fill);
    header.type_stored = !uniform(parts.type_ids, 0, header.type_fill);
    // Without a post-processor no id is special.
    header.special_stored = tokenizer.post_processor.index() != 0;
    header.special_fill = 0;
    header.heap = heap;

    std::size_t data = 0;
    add_room(data, header.offset_count, sizeof(Offset));
    add_room(data, n, sizeof(TokenId));
    add_room(data, n,
             std::size_t{header.attention_stored} + header.type_stored + header.special_stored);
    const std::size_t total = saturating_add(data, sizeof(EncodingObject));
    if (total > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw std::bad_alloc();
    header.ob_base.ob_size = static_cast<Py_ssize_t>(data);
    if (owner != nullptr) {
        // What PyObject_InitVar writes, but for the type's reference (see BatchOwner). It also
        // tells tracemalloc of an object that starts an allocation it traces; an object inside
        // a slab never does.
        if (heap != EncodingHeap::Slab) throw std::logic_error("a batch Encoding outside a slab");
        header.ob_base.ob_base.ob_refcnt = 1;
        header.ob_base.ob_base.ob_type = reinterpret_cast<PyTypeObject*>(owner->type);
        header.tokenizer = owner->tokenizer;
    }
    void* memory = nullptr;
    switch (heap) {
        case EncodingHeap::Object:
            memory = PyObject_Malloc(total);
            break;
        case EncodingHeap::Raw:
            memory = PyMem_RawMalloc(total);
            break;
        case EncodingHeap::Slab:
            memory = carve(total, header.slab);
            break;
    }
    if (memory == nullptr) throw std::bad_alloc();
    std::memcpy(memory, &header, sizeof header);  // the deleter below reads where it came from
    EncodingMemory result(memory);

    auto* base = static_cast<unsigned char*>(memory);
    const Layout l = layout_of(&header, base);
    auto at = [](const auto* p) {
        return const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(p));
    };
    if (!parts.offsets.empty())
        std::memcpy(at(l.offsets), parts.offsets.data(), parts.offsets.size_bytes());
    if (n != 0) std::memcpy(at(l.ids), parts.ids.data(), parts.ids.size_bytes());
    if (header.attention_stored) std::memcpy(at(l.attention), parts.attention_mask.data(), n);
    if (header.type_stored) std::memcpy(at(l.types), parts.type_ids.data(), n);
    if (header.special_stored) {
        unsigned char* special = at(l.special);
        for (std::size_t i = 0; i < n; ++i)
            special[i] = is_special_id(tokenizer.post_processor, parts.ids[i]) ? 1 : 0;
    }
    return result;
}

EncodingMemory encoding_from_library(const Encoding& encoding, const Tokenizer& tokenizer,
                                     EncodingHeap heap, const BatchOwner* owner) {
    return build_encoding(
        EncodingParts{encoding.ids, encoding.attention_mask, encoding.type_ids, encoding.offsets},
        tokenizer, heap, owner);
}

std::vector<EncodingMemory> encodings_from_library(std::vector<Encoding>&& encodings,
                                                   const Tokenizer& tokenizer,
                                                   const BatchOwner& owner) {
    const auto weight = [&](std::size_t i) { return std::uint64_t{encodings[i].ids.size()} * 4; };
    return map_texts<EncodingMemory>(encodings.size(), weight, [&](std::size_t i) {
        const Encoding encoding = std::move(encodings[i]);  // freed on the thread that read it
        return encoding_from_library(encoding, tokenizer, EncodingHeap::Slab, &owner);
    });
}

PyRef adopt_encoding(EncodingMemory&& memory, PyObject* tokenizer) {
    PyObject* type = encoding_type();
    if (type == nullptr) return PyRef();
    auto* object = static_cast<PyVarObject*>(memory.release());
    const Py_ssize_t size = object->ob_size;
    PyObject_InitVar(object, reinterpret_cast<PyTypeObject*>(type), size);
    Py_INCREF(tokenizer);
    reinterpret_cast<EncodingObject*>(object)->tokenizer = tokenizer;
    return PyRef::steal(reinterpret_cast<PyObject*>(object));
}

PyRef adopt_batch(std::vector<EncodingMemory>&& memories, const BatchOwner& owner) {
    const std::size_t n = memories.size();
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) return list;
    for (std::size_t i = 0; i < n; ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), memories[i].release());
    for (std::size_t i = 0; i < n; ++i) {
        Py_INCREF(owner.type);
        Py_INCREF(owner.tokenizer);
    }
    return list;
}

PyObject* encoding_type() {
    if (g_encoding_type != nullptr) return g_encoding_type;
    PyObject* created = PyType_FromSpec(&kEncodingSpec);
    if (created == nullptr) return nullptr;
    if (g_encoding_type == nullptr) {
        g_encoding_type = created;
    } else {
        Py_DECREF(created);
    }
    return g_encoding_type;
}

void forget_encoding_type() { Py_CLEAR(g_encoding_type); }

}  // namespace vorix::py
