// The static loaders of the Tokenizer class and `save`. The loaders take no object lock: the new
// object is not shared until they return it.
#include <string>
#include <utility>

#include "convert.h"
#include "binary_format/reader.h"
#include "binary_format/writer.h"
#include "guard.h"
#include "hf/from_json.h"
#include "object_lock.h"
#include "tokenizer_methods.h"
#include "tokenizer_object.h"

namespace vorix::py {

// Binds the single `path` argument, parses the JSON file, and wraps the loaded Tokenizer in a new
// Python object. A LoadError becomes a VorixError carrying the error's display text.
PyObject* tokenizer_from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "from_json", {"path"}, 1, 1);
        Bound a;
        // A binding failure has already set the Python error, so the AlreadySet kind passes it on
        // unchanged.
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        VORIX_TRY(path, owned_text({sig, 0}, a[0]));
        std::expected<Tokenizer, LoadError> loaded = from_json(*path);
        if (!loaded) return new_error_from_string(to_string(loaded.error()));
        return new_tokenizer(std::move(*loaded));
    });
}

// Follows the same steps as from_json, but reads the binary format, so a failed read raises a
// VorixError built from a BinaryFormatError.
PyObject* tokenizer_from_file(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "from_file", {"path"}, 1, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        VORIX_TRY(path, owned_text({sig, 0}, a[0]));
        std::expected<Tokenizer, BinaryFormatError> loaded = from_file(*path);
        if (!loaded) return new_error_from_string(to_string(loaded.error()));
        return new_tokenizer(std::move(*loaded));
    });
}

PyObject* tokenizer_save(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "save", {"path"}, 1, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        VORIX_TRY(path, owned_text({sig, 0}, a[0]));
        TokenizerObject& t = tokenizer_of(self);
        std::expected<void, BinaryFormatError> saved;
        {
            // Only the read side is taken, so encodes can run at the same time as a save, while a
            // setter must wait for it to finish. The lock is let go before any error is raised.
            ReadLock read(t.lock);
            saved = save(t.record, *path);
        }
        if (!saved) return new_error_from_string(to_string(saved.error()));
        // The guard hands the result to the interpreter as a new reference, so None needs one
        // added here.
        return PyRef::borrow(Py_None);
    });
}

}  // namespace vorix::py
