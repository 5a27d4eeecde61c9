/*
 * Builds the Python Tokenizer class as a heap type from a spec that gathers the method table, the
 * read-only getters, a member naming the vectorcall offset, and the call, repr and dealloc slots.
 * The type is made on first use and kept in a process-wide pointer until forget_tokenizer_type
 * lets it go. Instances are made only by new_tokenizer_object, because the new slot is
 * no_constructor. new_tokenizer_object sets the vectorcall pointer and placement-constructs the
 * lock and record in the allocated memory; tokenizer_dealloc runs their destructors before freeing
 * that memory.
 */
#include "tokenizer_object.h"

#include <cstddef>
#include <new>
#include <utility>

#include "no_constructor.h"
#include "tokenizer_methods.h"

namespace vorix::py {

namespace {

// Fast call with keywords, as the method table wants it.
template <PyObject* (*F)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)>
PyCFunction fast(void) {
    // The cast goes through a function pointer with no parameters and back to PyCFunction. The
    // flags in the method entry tell the interpreter the real fast-call signature it must use.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(F));
}

// Every fast-call entry below also accepts keywords, so each of them takes the kwnames argument.
constexpr int kFastKw = METH_FASTCALL | METH_KEYWORDS;

// Each documentation string is the text signature, "\n--\n\n" and the docstring.
PyMethodDef kTokenizerMethods[] = {
    {"from_json", fast<tokenizer_from_json>(), kFastKw | METH_STATIC,
     "from_json(path)\n--\n\nLoad a tokenizer from a HuggingFace tokenizer.json file."},
    {"from_file", fast<tokenizer_from_file>(), kFastKw | METH_STATIC,
     "from_file(path)\n--\n\nLoad a tokenizer from a .tkz binary file."},
    {"from_pretrained", fast<tokenizer_from_pretrained>(), kFastKw | METH_STATIC,
     "from_pretrained(repo_id)\n--\n\n"
     "Download and load a tokenizer from the HuggingFace Hub.\n"
     "Tries .tkz first, then falls back to tokenizer.json."},
    {"encode", fast<tokenizer_encode>(), kFastKw,
     "encode($self, text, add_special_tokens=True)\n--\n\n"
     "Encode text into an Encoding (ids, attention_mask, type_ids)."},
    {"encode_pair", fast<tokenizer_encode_pair>(), kFastKw,
     "encode_pair($self, text_a, text_b, add_special_tokens=True)\n--\n\n"
     "Encode a pair of texts (e.g. for cross-encoder models)."},
    {"encode_with_offsets", fast<tokenizer_encode_with_offsets>(), kFastKw,
     "encode_with_offsets($self, text, add_special_tokens=True)\n--\n\n"
     "Encode text into an Encoding with byte offsets into the (normalized) input."},
    {"encode_bytes", fast<tokenizer_encode_bytes>(), kFastKw,
     "encode_bytes($self, data)\n--\n\nEncode raw bytes into token IDs."},
    {"decode", fast<tokenizer_decode>(), kFastKw,
     "decode($self, tokens)\n--\n\n"
     "Decode token IDs back to a string. Returns None if not valid UTF-8."},
    {"decode_bytes", fast<tokenizer_decode_bytes>(), kFastKw,
     "decode_bytes($self, tokens)\n--\n\nDecode token IDs back to raw bytes."},
    {"id_to_token", fast<tokenizer_id_to_token>(), kFastKw,
     "id_to_token($self, id)\n--\n\nConvert a token ID to its string representation."},
    {"token_to_id", fast<tokenizer_token_to_id>(), kFastKw,
     "token_to_id($self, token)\n--\n\nConvert a token string to its ID."},
    {"get_vocab", tokenizer_get_vocab, METH_NOARGS,
     "get_vocab($self)\n--\n\n"
     "Get the full vocabulary as a dict mapping token strings to IDs."},
    {"decode_batch", fast<tokenizer_decode_batch>(), kFastKw,
     "decode_batch($self, sequences)\n--\n\nDecode multiple token ID sequences in parallel."},
    {"encode_batch", fast<tokenizer_encode_batch>(), kFastKw,
     "encode_batch($self, texts, add_special_tokens=True)\n--\n\n"
     "Encode multiple texts in parallel, returning a list of Encoding objects."},
    {"count_tokens", fast<tokenizer_count_tokens>(), kFastKw,
     "count_tokens($self, text)\n--\n\nCount the number of tokens in the text."},
    {"count_tokens_batch", fast<tokenizer_count_tokens_batch>(), kFastKw,
     "count_tokens_batch($self, texts)\n--\n\nCount tokens for multiple texts in parallel."},
    {"save", fast<tokenizer_save>(), kFastKw,
     "save($self, path)\n--\n\nSave the tokenizer to a .tkz binary file."},
    {"enable_padding", fast<tokenizer_enable_padding>(), kFastKw,
     "enable_padding($self, *, direction=\"right\", pad_id=0, pad_type_id=0, length=None, "
     "pad_to_multiple_of=None)\n--\n\nEnable padding for encode_batch."},
    {"enable_truncation", fast<tokenizer_enable_truncation>(), kFastKw,
     "enable_truncation($self, max_length, *, stride=0, strategy=\"longest_first\", "
     "direction=\"right\")\n--\n\nEnable truncation."},
    {"no_padding", tokenizer_no_padding, METH_NOARGS, "no_padding($self)\n--\n\nDisable padding."},
    {"no_truncation", tokenizer_no_truncation, METH_NOARGS,
     "no_truncation($self)\n--\n\nDisable truncation."},
    {"num_special_tokens_to_add", fast<tokenizer_num_special_tokens_to_add>(), kFastKw,
     "num_special_tokens_to_add($self, is_pair=False)\n--\n\n"
     "Number of special tokens added for a single sequence or pair."},
    {nullptr, nullptr, 0, nullptr},
};

// Each getter has a null setter, so assigning any of these attributes from Python raises an error.
PyGetSetDef kTokenizerGetters[] = {
    {"vocab_size", tokenizer_vocab_size, nullptr, "The vocabulary size.", nullptr},
    {"pad_token_id", tokenizer_pad_token_id, nullptr, "The pad token ID, if set.", nullptr},
    {"padding", tokenizer_padding, nullptr,
     "Get current padding configuration, or None if disabled.", nullptr},
    {"truncation", tokenizer_truncation, nullptr,
     "Get current truncation configuration, or None if disabled.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Where an instance keeps its vectorcall function: right after the object header.
static_assert(offsetof(TokenizerObject, vectorcall) == sizeof(PyObject));
// The interpreter reads this read-only member, together with Py_TPFLAGS_HAVE_VECTORCALL, to find
// each instance's vectorcall pointer. Its offset must stay equal to the one the static_assert
// above checks.
PyMemberDef kTokenizerMembers[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, static_cast<Py_ssize_t>(sizeof(PyObject)), Py_READONLY,
     nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// The type is read before the memory is freed, because Py_TYPE cannot be used afterwards.
void tokenizer_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    // An explicit destructor call is needed because the lock and record were placement-constructed
    // into memory that tp_free releases without running C++ destructors.
    tokenizer_of(self).~TokenizerObject();
    type->tp_free(self);
    // Each instance of a heap type holds a reference to its type, and that reference is released
    // last, once the object is gone.
    Py_DECREF(type);
}

const char kTokenizerClassDoc[] = "Fast, correct tokenizer. Supports BPE, WordPiece, and Unigram.";

// tp_call serves callers that build an argument tuple. The vectorcall pointer, set per instance,
// serves those that use the vectorcall protocol.
PyType_Slot kTokenizerSlots[] = {
    {Py_tp_doc, const_cast<char*>(kTokenizerClassDoc)},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(tokenizer_dealloc)},
    {Py_tp_methods, kTokenizerMethods},
    {Py_tp_getset, kTokenizerGetters},
    {Py_tp_members, kTokenizerMembers},
    {Py_tp_call, reinterpret_cast<void*>(tokenizer_call)},
    {Py_tp_repr, reinterpret_cast<void*>(tokenizer_repr)},
    {0, nullptr},
};

// Made without a module of its own: the interpreter reports it as a builtin.
PyType_Spec kTokenizerSpec = {
    "builtins.Tokenizer",
    static_cast<int>(sizeof(TokenizerObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL,
    kTokenizerSlots,
};

// Holds a strong reference to the created type. Null means it is not made yet, or was forgotten.
PyObject* g_tokenizer_type = nullptr;

}  // namespace

// Takes the record by move. Its padding and truncation are cleared below whatever they held, so
// each new object starts with both off.
PyRef new_tokenizer_object(Tokenizer&& record) {
    PyObject* type = tokenizer_type();
    if (type == nullptr) return PyRef();
    PyTypeObject* t = reinterpret_cast<PyTypeObject*>(type);
    // tp_alloc returns zeroed memory with the header set. The fields after the header still need
    // construction before use.
    PyRef object = PyRef::steal(t->tp_alloc(t, 0));
    if (!object) return PyRef();
    TokenizerObject* raw = reinterpret_cast<TokenizerObject*>(object.get());
    // This must be set before the object is called. A null pointer here would break the vectorcall
    // path that the member table advertises.
    raw->vectorcall = tokenizer_vectorcall;
    new (&raw->lock) RwLock();
    new (&raw->record) Tokenizer(std::move(record));
    raw->record.padding.reset();
    raw->record.truncation.reset();
    return object;
}

PyObject* tokenizer_type() {
    // Returns the cached type when there is one, so repeated calls share one class object.
    if (g_tokenizer_type != nullptr) return g_tokenizer_type;
    PyObject* created = PyType_FromSpec(&kTokenizerSpec);
    if (created == nullptr) return nullptr;
    // If the pointer was filled while this type was being made, the first type is kept and the new
    // one is dropped, so every caller gets the same class.
    if (g_tokenizer_type == nullptr) {
        g_tokenizer_type = created;
    } else {
        Py_DECREF(created);
    }
    return g_tokenizer_type;
}

// Py_CLEAR drops the reference and nulls the pointer, so the next tokenizer_type call builds a
// fresh type.
void forget_tokenizer_type() { Py_CLEAR(g_tokenizer_type); }

}  // namespace vorix::py
