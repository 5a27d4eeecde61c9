/*
 * Declares the C entry points that the Tokenizer class's method table, getter table and call and
 * repr slots point at; the definitions are in the class's source files. The shape of each
 * signature follows the calling convention its table entry names. Most methods use fast calls with
 * keywords (an argument array, a count and a tuple of keyword names). The METH_NOARGS methods take
 * an unused second argument, the getters take an unused closure pointer, and the static loaders
 * ignore their first argument. The object itself can be called either through tokenizer_call, with
 * a tuple and a dict, or through tokenizer_vectorcall.
 */
#pragma once

#include <Python.h>

// The entry functions of the Tokenizer class, one per method, attribute and slot. Each binds
// and converts its arguments and runs its body inside run_guarded.
namespace vorix::py {

// Static loaders.
PyObject* tokenizer_from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames);
// Like from_json, a static loader: the table marks it METH_STATIC, so the unnamed first argument
// carries no instance.
PyObject* tokenizer_from_file(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames);
PyObject* tokenizer_from_pretrained(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames);

// Encoding, counting, decoding and lookups.
PyObject* tokenizer_encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames);
// Both texts are required, and the optional flag comes third.
PyObject* tokenizer_encode_pair(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames);
PyObject* tokenizer_encode_with_offsets(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames);
// Returns a plain list of ids rather than an Encoding.
PyObject* tokenizer_encode_bytes(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames);
// Returns None, not an error, when the decoded bytes are not valid UTF-8.
PyObject* tokenizer_decode(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames);
PyObject* tokenizer_decode_bytes(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames);
PyObject* tokenizer_id_to_token(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames);
PyObject* tokenizer_token_to_id(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames);
// The second parameter is the unused argument that METH_NOARGS passes.
PyObject* tokenizer_get_vocab(PyObject* self, PyObject*);
PyObject* tokenizer_decode_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames);
PyObject* tokenizer_encode_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames);
PyObject* tokenizer_count_tokens(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames);
PyObject* tokenizer_count_tokens_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames);
PyObject* tokenizer_save(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames);
PyObject* tokenizer_num_special_tokens_to_add(PyObject* self, PyObject* const* args,
                                              Py_ssize_t nargs, PyObject* kwnames);
// The tp_call form, with positional arguments in a tuple and keywords in a dict (either of which
// may be null).
PyObject* tokenizer_call(PyObject* self, PyObject* args, PyObject* kwargs);
// The same call by the vectorcall protocol (what the interpreter uses when it can).
PyObject* tokenizer_vectorcall(PyObject* self, PyObject* const* args, std::size_t nargsf,
                               PyObject* kwnames);
// The tp_repr slot, which reports the vocabulary size.
PyObject* tokenizer_repr(PyObject* self);

// Settings and getters.
PyObject* tokenizer_enable_padding(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames);
PyObject* tokenizer_enable_truncation(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames);
// Like no_truncation, a METH_NOARGS method, so it takes no arguments beyond self.
PyObject* tokenizer_no_padding(PyObject* self, PyObject*);
PyObject* tokenizer_no_truncation(PyObject* self, PyObject*);
// This and the three getters after it ignore the closure pointer; the getter table passes null for
// it.
PyObject* tokenizer_vocab_size(PyObject* self, void*);
PyObject* tokenizer_pad_token_id(PyObject* self, void*);
PyObject* tokenizer_padding(PyObject* self, void*);
PyObject* tokenizer_truncation(PyObject* self, void*);

}  // namespace vorix::py
