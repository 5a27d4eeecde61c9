#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "py_ref.h"
#include "tokenizer/encoding.h"
#include "tokenizer/tokenizer.h"

namespace vorix::py {

// The per-token lists of one result before it becomes a Python Encoding. An empty
// `attention_mask` stands for all 1 and an empty `type_ids` for all 0 (an unpadded single text).
struct EncodingParts {
    std::span<const TokenId> ids;
    std::span<const std::uint8_t> attention_mask;
    std::span<const std::uint8_t> type_ids;
    std::span<const Offset> offsets;  // empty or one per id
};

// The memory of a Python Encoding whose data is complete but which is not yet an object: the
// lists and special-token mask live in the object's own allocation, so that an Encoding costs
// one allocation and one free (its token strings are made when read). It is built under the
// tokenizer's read lock, on any thread, with or without the interpreter lock (see EncodingHeap).
struct EncodingMemoryFree {
    void operator()(void* memory) const noexcept;
};
using EncodingMemory = std::unique_ptr<void, EncodingMemoryFree>;

// Where an Encoding's memory comes from: the raw heap on any thread; the interpreter's object
// heap (faster for small blocks) only by a thread that holds the interpreter lock; or, for the
// many results of a batch, a slab the thread shares among the Encodings it makes in a row (one
// allocation and one free for dozens of short texts, and neighbours in memory when the list is
// read or dropped), freed when the last of them dies.
enum class EncodingHeap : std::uint8_t { Raw, Object, Slab };

// The Encodings of a batch become whole objects on the threads that build them (their header
// written there: the memory is no object yet, so no other thread can see it), all but the two
// references each holds, to its type and to its tokenizer, which only a thread holding the
// interpreter lock may take: adopt_batch takes them for the whole batch at once, and the thread
// that holds the lock touches none of the objects.
struct BatchOwner {
    PyObject* type;       // encoding_type()
    PyObject* tokenizer;  // the Tokenizer object
};

// Copies the lists and computes the special-token mask against `tokenizer`; with `owner` (heap
// Slab only), also writes the object's header. Touches no Python object.
EncodingMemory build_encoding(const EncodingParts& parts, const Tokenizer& tokenizer,
                              EncodingHeap heap = EncodingHeap::Raw,
                              const BatchOwner* owner = nullptr);
EncodingMemory encoding_from_library(const Encoding& encoding, const Tokenizer& tokenizer,
                                     EncodingHeap heap = EncodingHeap::Raw,
                                     const BatchOwner* owner = nullptr);
// Every encoding in order, converted on the worker threads into slabs, headers written for
// `owner`; frees the library records.
std::vector<EncodingMemory> encodings_from_library(std::vector<Encoding>&& encodings,
                                                   const Tokenizer& tokenizer,
                                                   const BatchOwner& owner);

// Makes the memory a Python Encoding of the Tokenizer object `tokenizer`, which it keeps a
// reference to (interpreter lock held); null with the error set on failure.
PyRef adopt_encoding(EncodingMemory&& memory, PyObject* tokenizer);

// The list of a batch's Encodings, built with `owner`, in order (interpreter lock held); null
// with the error set on failure.
PyRef adopt_batch(std::vector<EncodingMemory>&& memories, const BatchOwner& owner);

// The class type, created once per process; null with the error set on failure.
PyObject* encoding_type();

// Lets go of the class type, so that the next use creates it anew (after a failed import).
void forget_encoding_type();

}  // namespace vorix::py
