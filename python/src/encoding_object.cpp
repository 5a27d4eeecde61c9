#include "encoding_object.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <utility>

#include "common/utf8.h"
#include "decoder/vocab.h"
#include "no_constructor.h"
#include "tokenizer/post_processor.h"

namespace vorix::py {

namespace {

struct EncodingObject {
    PyObject_HEAD
    EncodingFields fields;
};

EncodingFields& fields_of(PyObject* self) {
    return reinterpret_cast<EncodingObject*>(self)->fields;
}

bool is_ascii(std::string_view bytes) {
    unsigned char high = 0;
    for (char c : bytes) high |= static_cast<unsigned char>(c);
    return high < 0x80;
}

// The token string of each id as the library's id_to_token gives it ("" outside the
// vocabulary), joined into one buffer.
void fill_tokens(const std::vector<TokenId>& ids, const Tokenizer& tokenizer,
                 EncodingFields& fields) {
    const DecoderVocab& vocab = tokenizer.decoder_vocab;
    const std::size_t size = vocab_size(vocab);
    fields.token_ends.reserve(ids.size());
    fields.token_text.reserve(ids.size() * 4);
    const std::uint32_t* offsets = vocab.token_offsets.data();
    const char* bytes_base = vocab.token_bytes.data();
    // The vocabulary is far larger than the caches, and most encodings are short: a block of ids
    // has all its offsets fetched at once, then all its tokens' bytes, before any is read.
    constexpr std::size_t kBlock = 32;
    std::uint32_t starts[kBlock];
    std::uint32_t ends[kBlock];
    for (std::size_t base = 0; base < ids.size(); base += kBlock) {
        const std::size_t count = std::min(kBlock, ids.size() - base);
        const TokenId* block = ids.data() + base;
        for (std::size_t i = 0; i < count; ++i)
            if (block[i] < size) __builtin_prefetch(offsets + block[i]);
        for (std::size_t i = 0; i < count; ++i) {
            if (block[i] < size) {
                starts[i] = offsets[block[i]];
                ends[i] = offsets[block[i] + 1];
                __builtin_prefetch(bytes_base + starts[i]);
            } else {
                starts[i] = ends[i] = 0;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view bytes(bytes_base + starts[i], ends[i] - starts[i]);
            if (is_ascii(bytes) || is_valid_utf8(bytes)) {
                fields.token_text.append(bytes);
            } else {
                fields.token_text.append(utf8_lossy(bytes));
            }
            fields.token_ends.push_back(fields.token_text.size());
        }
    }
}

void fill_special_mask(const std::vector<TokenId>& ids, const Tokenizer& tokenizer,
                       EncodingFields& fields) {
    fields.special_tokens_mask.reserve(ids.size());
    for (TokenId id : ids) {
        fields.special_tokens_mask.push_back(is_special_id(tokenizer.post_processor, id) ? 1 : 0);
    }
}

template <class T>
PyObject* int_list(const std::vector<T>& values) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* item = PyLong_FromUnsignedLong(values[i]);
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

PyObject* get_ids(PyObject* self, void*) { return int_list(fields_of(self).ids); }

PyObject* get_attention_mask(PyObject* self, void*) {
    return int_list(fields_of(self).attention_mask);
}

PyObject* get_type_ids(PyObject* self, void*) { return int_list(fields_of(self).type_ids); }

PyObject* get_special_tokens_mask(PyObject* self, void*) {
    return int_list(fields_of(self).special_tokens_mask);
}

PyObject* get_tokens(PyObject* self, void*) {
    const EncodingFields& f = fields_of(self);
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(f.token_ends.size())));
    if (!list) return nullptr;
    std::size_t start = 0;
    for (std::size_t i = 0; i < f.token_ends.size(); ++i) {
        const std::size_t end = f.token_ends[i];
        PyObject* item = PyUnicode_FromStringAndSize(f.token_text.data() + start,
                                                     static_cast<Py_ssize_t>(end - start));
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
        start = end;
    }
    return list.release();
}

PyObject* get_offsets(PyObject* self, void*) {
    const EncodingFields& f = fields_of(self);
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(f.offsets.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < f.offsets.size(); ++i) {
        PyObject* pair = Py_BuildValue("(KK)", static_cast<unsigned long long>(f.offsets[i].first),
                                       static_cast<unsigned long long>(f.offsets[i].second));
        if (pair == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return list.release();
}

Py_ssize_t encoding_len(PyObject* self) {
    return static_cast<Py_ssize_t>(fields_of(self).ids.size());
}

PyObject* encoding_repr(PyObject* self) {
    const EncodingFields& f = fields_of(self);
    return PyUnicode_FromFormat(
        "Encoding(ids=[...%zu], attention_mask=[...%zu], type_ids=[...%zu])", f.ids.size(),
        f.attention_mask.size(), f.type_ids.size());
}

void encoding_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    fields_of(self).~EncodingFields();
    type->tp_free(self);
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
    {Py_tp_getset, kEncodingGetters},
    {Py_tp_repr, reinterpret_cast<void*>(encoding_repr)},
    {Py_sq_length, reinterpret_cast<void*>(encoding_len)},
    {0, nullptr},
};

// Made without a module of its own: the interpreter reports it as a builtin.
PyType_Spec kEncodingSpec = {
    "builtins.Encoding",
    static_cast<int>(sizeof(EncodingObject)),
    0,
    Py_TPFLAGS_DEFAULT,
    kEncodingSlots,
};

PyObject* g_encoding_type = nullptr;

}  // namespace

EncodingFields encoding_from_library(Encoding&& encoding, const Tokenizer& tokenizer) {
    EncodingFields fields;
    fields.ids = std::move(encoding.ids);
    fields.attention_mask = std::move(encoding.attention_mask);
    fields.type_ids = std::move(encoding.type_ids);
    fields.offsets = std::move(encoding.offsets);
    fill_tokens(fields.ids, tokenizer, fields);
    fill_special_mask(fields.ids, tokenizer, fields);
    return fields;
}

std::vector<EncodingFields> encodings_from_library(std::vector<Encoding>&& encodings,
                                                   const Tokenizer& tokenizer) {
    std::vector<EncodingFields> result;
    result.reserve(encodings.size());
    for (Encoding& e : encodings) result.push_back(encoding_from_library(std::move(e), tokenizer));
    return result;
}

PyRef new_encoding_object(EncodingFields&& fields) {
    PyObject* type = encoding_type();
    if (type == nullptr) return PyRef();
    PyTypeObject* t = reinterpret_cast<PyTypeObject*>(type);
    PyRef object = PyRef::steal(t->tp_alloc(t, 0));
    if (!object) return PyRef();
    new (&fields_of(object.get())) EncodingFields(std::move(fields));
    return object;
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

}  // namespace vorix::py
