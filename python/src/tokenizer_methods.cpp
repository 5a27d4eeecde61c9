// The encode, count, decode and lookup methods of the Tokenizer class. Each converts its
// arguments first, then takes the read lock; the long ones release the interpreter lock around
// the library call while holding it, and Python results are created after the read lock is let
// go wherever they no longer need the record.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "convert.h"
#include "encoding_object.h"
#include "guard.h"
#include "id_ints.h"
#include "object_lock.h"
#include "per_thread.h"
#include "tokenizer_methods.h"
#include "tokenizer/map_texts.h"
#include "tokenizer_object.h"

namespace vorix::py {

namespace {

// A null reference means the Python call that produced it failed and left its exception set, so it
// becomes the error outcome. Any other reference passes through as the result.
Outcome from_ref(PyRef ref) {
    if (!ref) return error_already_set();
    return ref;
}

// Runs `run(record)` with the read lock held and the interpreter lock released, and builds the
// Encoding's memory and mask from the same record state before either lock is let go (they touch
// no Python object, so they need not hold the interpreter lock: threads encoding at once then
// share no serial step but the object's creation).
template <class Run>
Outcome encode_released(PyObject* self, Run&& run) {
    TokenizerObject& t = tokenizer_of(self);
    // Declared outside the locked scope so that it outlives both locks and reaches adopt_encoding.
    EncodingMemory memory;
    {
        ReadLock read(t.lock);
        GilRelease released;
        // The guards are destroyed in reverse order, so the interpreter lock is taken back before
        // the read lock is let go.
        memory = encoding_from_library(run(t.record), t.record);
    }
    // adopt_encoding runs after the scope closes, with the interpreter lock held again and the
    // read lock already released, because it creates a Python object.
    return from_ref(adopt_encoding(std::move(memory), self));
}

// What one thread reuses from one single-text encode to the next: the copy of the text and the
// ids, so that a short text costs no allocation but its Encoding's.
struct SingleScratch {
    // The UTF-8 copy of a long text (or of a batch text that lacked UTF-8), which the encoder
    // reads while the interpreter lock is released.
    std::string text;
    // The ids that the unpadded path fills. They are overwritten on each encode, so they are valid
    // only until that thread's next text.
    std::vector<TokenId> ids;
};

// The thread's own scratch. No two threads use the same one, so it is used here without a lock.
SingleScratch& single_scratch() { return per_thread<SingleScratch>(); }

// A buffer that one huge text grew is not kept for the thread's life.
void trim(SingleScratch& s) {
    // 1 MiB. A text of 3 MiB leaves more than this in s.text, so the buffer is freed; the next
    // text allocates a new one.
    constexpr std::size_t kKeptBytes = std::size_t{1} << 20;
    // Swapping with an empty string is what actually frees the memory; clear() would keep the
    // capacity.
    if (s.text.capacity() > kKeptBytes) std::string().swap(s.text);
    // The ids are measured in bytes rather than elements, so the same cap applies whatever the
    // size of TokenId.
    if (s.ids.capacity() * sizeof(TokenId) > kKeptBytes) std::vector<TokenId>().swap(s.ids);
}

// `each(text, scratch)` for every text of a batch, on the pool's threads, with the thread's
// scratch (which holds the UTF-8 of a text that had none); the results in the order of the texts.
template <class R, class Each>
std::vector<R> map_held_texts(const HeldTexts& texts, const Each& each) {
    // map_texts receives each text's weight from text_weight along with the count of texts.
    const auto weight = [&](std::size_t i) { return text_weight(texts, i); };
    return map_texts<R>(texts.views.size(), weight, [&](std::size_t i) {
        // The scratch is fetched inside the lambda, so it belongs to whichever pool thread runs
        // text i, not to the caller.
        SingleScratch& scratch = single_scratch();
        // text_at may write the text's UTF-8 into scratch.text, so the view passed to each is
        // valid only until this thread takes its next text.
        R result = each(text_at(texts, i, scratch.text), scratch);
        // Trimming after every text keeps one huge text in a batch from leaving its buffer on a
        // pool thread.
        trim(scratch);
        return result;
    });
}

// The ids of one text as `encode` gives them, into `ids`, and its Encoding's memory.
EncodingMemory encode_one(const Tokenizer& record, std::string_view text, bool add_special_tokens,
                          std::vector<TokenId>& ids, EncodingHeap heap = EncodingHeap::Raw,
                          const BatchOwner* owner = nullptr) {
    // When the single-text encode pads, the library's own encode builds the full Encoding, and
    // `ids` is left unused.
    if (pads_single(record)) {
        return encoding_from_library(encode(record, text, add_special_tokens), record, heap, owner);
    }
    // Unpadded: attention mask all 1, type ids all 0.
    encode_unpadded_into(record, text, add_special_tokens, ids);
    // heap and owner pass straight through. The defaults (Raw heap, no owner) are what the
    // released single-text path uses.
    return build_encoding(EncodingParts{ids, {}, {}, {}}, record, heap, owner);
}

// Texts shorter than this are encoded with the interpreter lock held, reading the str's UTF-8
// buffer in place (it cannot change or go while the lock is held): letting the lock go and
// taking it back costs more than their encoding, and a thread waiting for the lock loses at
// most a few microseconds. Longer texts are copied and encoded with the lock released, so that
// other Python threads run meanwhile.
constexpr std::size_t kHeldLockBytes = 1024;

// Example: a 1000-byte text is under kHeldLockBytes and is encoded in place with the interpreter
// lock held. A 1024-byte text is copied and encoded with the interpreter lock released.
Outcome encode_single(PyObject* self, std::string_view text, bool add_special_tokens) {
    TokenizerObject& t = tokenizer_of(self);
    SingleScratch& scratch = single_scratch();
    EncodingMemory memory;
    if (text.size() < kHeldLockBytes) {
        ReadLock read(t.lock);
        // EncodingHeap::Object is chosen only on this road, where the interpreter lock is still
        // held.
        memory = encode_one(t.record, text, add_special_tokens, scratch.ids, EncodingHeap::Object);
    } else {
        scratch.text.assign(text);  // the copy the released road reads
        ReadLock read(t.lock);
        // The read lock is taken before the interpreter lock is given up, and the guards are
        // destroyed in reverse order.
        GilRelease released;
        memory = encode_one(t.record, scratch.text, add_special_tokens, scratch.ids);
        // Trimming here, while the interpreter lock is still released, keeps the freeing of a
        // large buffer off the interpreter lock.
        trim(scratch);
    }
    return from_ref(adopt_encoding(std::move(memory), self));
}

// A pair always takes the released road, whatever the length of its texts.
Outcome encode_pair_or_single(PyObject* self, std::string_view text,
                              std::optional<std::string> text_pair, bool add_special_tokens) {
    if (text_pair) {
        // text may point into a Python str's buffer, which must not be read without the
        // interpreter lock. It is copied into an owned string before encode_released lets that
        // lock go.
        const std::string first(text);
        return encode_released(self, [&](const Tokenizer& record) {
            return encode_pair(record, first, *text_pair, add_special_tokens);
        });
    }
    return encode_single(self, text, add_special_tokens);
}

template <class T>
PyRef int_list(const std::vector<T>& values) {
    // TokenId lists are built in one call by id_list.
    if constexpr (std::is_same_v<T, TokenId>)
        return PyRef::steal(id_list(values.data(), values.size()));
    // PyList_New makes a list with empty slots. PyList_SET_ITEM fills each slot and takes over the
    // item's reference.
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return list;
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* item;
        if constexpr (std::is_same_v<T, TokenId>) {
            item = id_int(values[i]);
        } else if constexpr (sizeof(T) <= sizeof(unsigned long)) {
            item = PyLong_FromUnsignedLong(values[i]);
        } else {
            item = PyLong_FromUnsignedLongLong(values[i]);
        }
        // The failing call has set the error. Dropping `list` frees the partly filled list, whose
        // unfilled slots are still null.
        if (item == nullptr) return PyRef();
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

// An absent text becomes None. A present one becomes a str decoded from UTF-8, or null with the
// error set if its bytes are not valid UTF-8.
PyRef text_or_none(const std::optional<std::string>& text) {
    if (!text) return PyRef::borrow(Py_None);
    return PyRef::steal(
        PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size())));
}

}  // namespace

PyObject* tokenizer_encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        // The signature is static, so it is built once, on the first call.
        static Signature sig("Tokenizer", "encode", {"text", "add_special_tokens"}, 2, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        // A view into the argument's text. encode_single relies on it staying put while the
        // interpreter lock is held.
        VORIX_TRY(text, text_view({sig, 0}, a[0]));
        // add_special_tokens defaults to true when it is not passed.
        VORIX_TRY(special, flag({sig, 1}, a[1], true));
        return encode_single(self, *text, *special);
    });
}

namespace {

// Shared by tokenizer_call and tokenizer_vectorcall, so both forms bind the same names and report
// the same errors.
Signature& call_signature() {
    static Signature sig("Tokenizer", "__call__", {"text", "text_pair", "add_special_tokens"}, 3,
                         1);
    return sig;
}

// text_pair is converted to an owned string because it is read after the interpreter lock is
// released. When it is absent, the call is a single-text encode.
Outcome call_bound(PyObject* self, const Signature& sig, const Bound& a) {
    VORIX_TRY(text, text_view({sig, 0}, a[0]));
    VORIX_TRY(pair, optional_owned_text({sig, 1}, a[1]));
    VORIX_TRY(special, flag({sig, 2}, a[2], true));
    return encode_pair_or_single(self, *text, std::move(*pair), *special);
}

}  // namespace

// The tp_call road: arguments arrive as a tuple plus an optional dict of keywords.
PyObject* tokenizer_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    return run_guarded([&]() -> Outcome {
        Signature& sig = call_signature();
        Bound a;
        if (!bind_tuple(sig, args, kwargs, a)) return error_already_set();
        return call_bound(self, sig, a);
    });
}

PyObject* tokenizer_vectorcall(PyObject* self, PyObject* const* args, std::size_t nargsf,
                               PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        Signature& sig = call_signature();
        Bound a;
        // PyVectorcall_NARGS removes the flag bit that callers may set in nargsf, leaving the true
        // positional count.
        if (!bind_fast(sig, args, static_cast<Py_ssize_t>(PyVectorcall_NARGS(nargsf)), kwnames, a))
            return error_already_set();
        return call_bound(self, sig, a);
    });
}

PyObject* tokenizer_encode_pair(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "encode_pair",
                             {"text_a", "text_b", "add_special_tokens"}, 3, 2);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        VORIX_TRY(text_a, text_view({sig, 0}, a[0]));
        // text_b is converted to an owned string at once. text_a stays a view until
        // encode_pair_or_single copies it.
        VORIX_TRY(text_b, owned_text({sig, 1}, a[1]));
        VORIX_TRY(special, flag({sig, 2}, a[2], true));
        return encode_pair_or_single(self, *text_a, std::move(*text_b), *special);
    });
}

PyObject* tokenizer_encode_with_offsets(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "encode_with_offsets", {"text", "add_special_tokens"},
                             2, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        // The text is owned because this method always encodes with the interpreter lock released,
        // even for short texts.
        VORIX_TRY(text, owned_text({sig, 0}, a[0]));
        VORIX_TRY(special, flag({sig, 1}, a[1], true));
        return encode_released(self, [&](const Tokenizer& record) {
            return encode_with_offsets(record, *text, *special);
        });
    });
}

PyObject* tokenizer_encode_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "encode_batch", {"texts", "add_special_tokens"}, 2, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        VORIX_TRY(texts, text_list({sig, 0}, a[0]));
        // A bad add_special_tokens is reported through texts_fail_first, along with the texts
        // already converted, rather than returned directly.
        auto special = flag({sig, 1}, a[1], true);
        if (!special) return texts_fail_first({sig, 0}, *texts, std::move(special).error());
        TokenizerObject& t = tokenizer_of(self);
        // The Encoding type is looked up while the interpreter lock is still held. A null result
        // comes with the Python error already set.
        PyObject* type = encoding_type();
        if (type == nullptr) return error_already_set();
        // The same owner is passed to every Encoding in the batch.
        const BatchOwner owner{type, self};
        std::vector<EncodingMemory> memories;
        {
            ReadLock read(t.lock);
            GilRelease released;
            const Tokenizer& record = t.record;
            // With padding, the whole batch goes through the library's encode_batch. It runs only
            // if make_all_utf8 succeeds; otherwise `memories` stays empty.
            if (record.padding) {
                std::vector<std::string> made;
                if (make_all_utf8(*texts, made))
                    memories = encodings_from_library(
                        encode_batch(record, texts->views, *special), record, owner);
            } else {
                // Unpadded, each text's Encoding is finished on the thread that encoded it.
                memories = map_held_texts<EncodingMemory>(
                    *texts, [&](std::string_view text, SingleScratch& scratch) {
                        // Batch encodings use the Slab heap and the shared owner, unlike
                        // single-text encodes.
                        return encode_one(record, text, *special, scratch.ids, EncodingHeap::Slab,
                                          &owner);
                    });
            }
        }
        // Checked after both locks are let go, so that an error about an unconverted text can be
        // raised with the interpreter lock held.
        if (auto made = check_made({sig, 0}, *texts); !made)
            return std::unexpected(std::move(made).error());
        // The Python Encodings and their list are created here, with the interpreter lock held
        // again.
        PyRef list = adopt_batch(std::move(memories), owner);
        if (!list) return error_already_set();
        return list;
    });
}

PyObject* tokenizer_count_tokens(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "count_tokens", {"text"}, 1, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        VORIX_TRY(text, text_view({sig, 0}, a[0]));
        TokenizerObject& t = tokenizer_of(self);
        std::uint64_t count = 0;
        // Example: a 500-byte text is counted in place with the interpreter lock held. A 5000-byte
        // text is copied and counted with the interpreter lock released.
        if (text->size() < kHeldLockBytes) {
            std::vector<TokenId>& ids = single_scratch().ids;
            // The scratch still holds the previous call's ids, so it is emptied before the encoder
            // fills it. The count is the number of ids it then holds.
            ids.clear();
            ReadLock read(t.lock);
            encode_with_added_tokens_into(t.record, *text, ids);
            count = ids.size();
        } else {
            // The text is copied because the view into the str may not be read after the
            // interpreter lock is let go.
            const std::string owned(*text);
            ReadLock read(t.lock);
            GilRelease released;
            count = count_tokens(t.record, owned);
        }
        return from_ref(PyRef::steal(PyLong_FromUnsignedLongLong(count)));
    });
}

PyObject* tokenizer_count_tokens_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "count_tokens_batch", {"texts"}, 1, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        VORIX_TRY(texts, text_list({sig, 0}, a[0]));
        TokenizerObject& t = tokenizer_of(self);
        std::vector<std::uint64_t> counts;
        {
            ReadLock read(t.lock);
            GilRelease released;
            // The counts come back in the order of the texts. The scratch's ids are not used here;
            // map_held_texts only uses its text buffer.
            counts = map_held_texts<std::uint64_t>(
                *texts, [&](std::string_view text, SingleScratch&) {
                    return count_tokens(t.record, text);
                });
        }
        // As in encode_batch, this is checked only after the interpreter lock is held again.
        if (auto made = check_made({sig, 0}, *texts); !made)
            return std::unexpected(std::move(made).error());
        return from_ref(int_list(counts));
    });
}

PyObject* tokenizer_encode_bytes(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "encode_bytes", {"data"}, 1, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        VORIX_TRY(data, bytes_view({sig, 0}, a[0]));
        TokenizerObject& t = tokenizer_of(self);
        std::vector<TokenId> ids;
        {
            // The interpreter lock is not released here, so this encode runs with it held whatever
            // the length of the data.
            ReadLock read(t.lock);
            ids = encode_bytes(t.record, *data);
        }
        // The list is built after the read lock is let go, since it no longer needs the record.
        return from_ref(int_list(ids));
    });
}

PyObject* tokenizer_decode(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "decode", {"tokens"}, 1, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        VORIX_TRY(ids, id_list({sig, 0}, a[0]));
        TokenizerObject& t = tokenizer_of(self);
        std::optional<std::string> text;
        {
            ReadLock read(t.lock);
            // An absent result becomes None below.
            text = decode(t.record, *ids);
        }
        return from_ref(text_or_none(text));
    });
}

PyObject* tokenizer_decode_bytes(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "decode_bytes", {"tokens"}, 1, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        VORIX_TRY(ids, id_list({sig, 0}, a[0]));
        TokenizerObject& t = tokenizer_of(self);
        std::string bytes;
        {
            ReadLock read(t.lock);
            // Unlike decode, this gives raw bytes, so it has no absent case.
            bytes = decode_bytes(t.record, *ids);
        }
        return from_ref(PyRef::steal(
            PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()))));
    });
}

PyObject* tokenizer_decode_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "decode_batch", {"sequences"}, 1, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        VORIX_TRY(sequences, id_lists({sig, 0}, a[0]));
        TokenizerObject& t = tokenizer_of(self);
        std::vector<std::optional<std::string>> texts;
        // Reserving the full size means the loop below never reallocates the vector.
        texts.reserve(sequences->size());
        {
            ReadLock read(t.lock);
            // The sequences were converted to C++ vectors beforehand, so the loop reads no Python
            // object while the interpreter lock is released.
            GilRelease released;
            for (const std::vector<TokenId>& ids : *sequences) {
                // The sequences are decoded one after another on this thread, in the order given.
                texts.push_back(decode(t.record, ids));
            }
        }
        PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
        if (!list) return error_already_set();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            PyRef item = text_or_none(texts[i]);
            if (!item) return error_already_set();
            // release() hands the item's reference to the list. If a later item fails, dropping
            // the list frees the items already stored.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
        }
        return list;
    });
}

PyObject* tokenizer_id_to_token(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "id_to_token", {"id"}, 1, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        // The id is converted to an unsigned 32-bit value before lookup.
        VORIX_TRY(id, u32_arg({sig, 0}, a[0]));
        TokenizerObject& t = tokenizer_of(self);
        std::optional<std::string> token;
        {
            ReadLock read(t.lock);
            token = id_to_token(t.record, *id);
        }
        return from_ref(text_or_none(token));
    });
}

PyObject* tokenizer_token_to_id(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "token_to_id", {"token"}, 1, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        VORIX_TRY(token, text_view({sig, 0}, a[0]));
        TokenizerObject& t = tokenizer_of(self);
        std::optional<TokenId> id;
        {
            ReadLock read(t.lock);
            id = token_to_id(t.record, *token);
        }
        // A token that is not in the vocabulary gives None, not an error.
        if (!id) return PyRef::borrow(Py_None);
        return from_ref(PyRef::steal(PyLong_FromUnsignedLong(*id)));
    });
}

PyObject* tokenizer_get_vocab(PyObject* self, PyObject*) {
    return run_guarded([&]() -> Outcome {
        TokenizerObject& t = tokenizer_of(self);
        TokenToIdMap vocab;
        {
            ReadLock read(t.lock);
            // The vocabulary is copied out under the read lock, so the dict is built without
            // holding it.
            vocab = get_vocab(t.record);
        }
        PyRef dict = PyRef::steal(PyDict_New());
        if (!dict) return error_already_set();
        for (const auto& [token, id] : vocab) {
            PyRef key = PyRef::steal(
                PyUnicode_FromStringAndSize(token.data(), static_cast<Py_ssize_t>(token.size())));
            if (!key) return error_already_set();
            PyRef value = PyRef::steal(PyLong_FromUnsignedLong(id));
            if (!value) return error_already_set();
            // PyDict_SetItem does not take over the references to key and value; the PyRef objects
            // release them at the end of each turn.
            if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return error_already_set();
        }
        return dict;
    });
}

PyObject* tokenizer_num_special_tokens_to_add(PyObject* self, PyObject* const* args,
                                              Py_ssize_t nargs, PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "num_special_tokens_to_add", {"is_pair"}, 1, 0);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        // is_pair defaults to false when it is not passed.
        VORIX_TRY(is_pair, flag({sig, 0}, a[0], false));
        TokenizerObject& t = tokenizer_of(self);
        std::uint64_t count = 0;
        {
            ReadLock read(t.lock);
            count = num_special_tokens_to_add(t.record, *is_pair);
        }
        return from_ref(PyRef::steal(PyLong_FromUnsignedLongLong(count)));
    });
}

PyObject* tokenizer_repr(PyObject* self) {
    return run_guarded([&]() -> Outcome {
        TokenizerObject& t = tokenizer_of(self);
        std::size_t size = 0;
        {
            ReadLock read(t.lock);
            // The size reported is that of record.decoder_vocab.
            size = vocab_size(t.record.decoder_vocab);
        }
        return from_ref(PyRef::steal(PyUnicode_FromFormat("Tokenizer(vocab_size=%zu)", size)));
    });
}

}  // namespace vorix::py
