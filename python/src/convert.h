#pragma once

#include <Python.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binder.h"
#include "common/token_id.h"
#include "pending_error.h"
#include "py_ref.h"

namespace vorix::py {

// Argument converters. Each takes the bound object (null when the caller left the parameter
// out) and gives the value, or a PendingError with the interpreter's error set: TypeError naming
// the parameter for a wrong type, OverflowError for an integer out of range, the interpreter's
// UnicodeEncodeError for a str that is not valid UTF-8 (a lone surrogate).
template <class T>
using Converted = std::expected<T, PendingError>;

// Returns the error of a failed conversion from the enclosing function; else names the value.
#define VORIX_TRY(name, expr)                                               \
    auto name = (expr);                                                     \
    if (!name) return std::unexpected(std::move(name).error())

// A str (or subclass), as UTF-8 borrowed from the object: valid while the object lives and only
// while the interpreter lock is held.
Converted<std::string_view> text_view(Param p, PyObject* object);

// The same, copied: may be used with the interpreter lock released.
Converted<std::string> owned_text(Param p, PyObject* object);

// Text with a default for a parameter left out.
Converted<std::string_view> text_view_or(Param p, PyObject* object, std::string_view fallback);

// Only the objects True and False; `fallback` when left out.
Converted<bool> flag(Param p, PyObject* object, bool fallback);

// Integers of a range. Any int (or object with __index__) is taken; others are TypeError.
Converted<std::uint32_t> u32_arg(Param p, PyObject* object);
Converted<std::uint32_t> u32_arg_or(Param p, PyObject* object, std::uint32_t fallback);
Converted<std::uint8_t> u8_arg_or(Param p, PyObject* object, std::uint8_t fallback);
Converted<std::uint64_t> u64_arg(Param p, PyObject* object);
Converted<std::uint64_t> u64_arg_or(Param p, PyObject* object, std::uint64_t fallback);
// None and left out are both absent.
Converted<std::optional<std::uint64_t>> optional_u64_arg(Param p, PyObject* object);

// A bytes object (or subclass), read in place; nothing else (no bytearray, no memoryview).
Converted<std::string_view> bytes_view(Param p, PyObject* object);

// Any sequence but a str, element by element into an owned list.
Converted<std::vector<TokenId>> id_list(Param p, PyObject* object);
Converted<std::vector<std::vector<TokenId>>> id_lists(Param p, PyObject* object);

// A sequence of str read in place: `views` point into the str objects' own UTF-8, and the record
// holds a reference to every one of them (a tuple of the items, or each item), so the views stay
// valid with the interpreter lock released, whatever other threads do to the sequence meanwhile:
// a str never changes and keeps its UTF-8 until it dies. Destroy it with the lock held.
//
// A str that is not ASCII has no UTF-8 until something asks for it, and making it is a pass over
// the text: rather than make it for every text on the calling thread (and keep a copy in each str
// for its life), the threads that encode the texts make it as they go (text_at). Such a text has
// its str in `unmade` and no view.
struct UnmadeText {
    PyObject* text = nullptr;  // null where the view is set
    // A bound on its UTF-8's size, found while the str was read: weighing the texts later then
    // reads no str object, which may lie anywhere in memory.
    std::uint64_t bound = 0;
    // Set by the thread that makes its UTF-8 when the str holds a lone surrogate (which has
    // none): the call then fails as reading it with the lock held does (check_made).
    mutable bool lone_surrogate = false;
};
struct HeldTexts {
    PyRef tuple;
    std::vector<PyRef> items;
    std::vector<std::string_view> views;
    std::vector<UnmadeText> unmade;  // empty, or one per text
};
Converted<HeldTexts> text_list(Param p, PyObject* object);

// Text i as UTF-8: its view, or its UTF-8 made into `scratch` (empty for a str with a lone
// surrogate, which is marked for check_made). Needs no interpreter lock; one thread a text.
std::string_view text_at(const HeldTexts& texts, std::size_t i, std::string& scratch);

// Text i's size in bytes, or for a text whose UTF-8 is not made, a bound on it. Inline: a batch
// is planned by weighing every text, twice.
inline std::uint64_t text_weight(const HeldTexts& texts, std::size_t i) {
    if (i < texts.unmade.size() && texts.unmade[i].text != nullptr) return texts.unmade[i].bound;
    return texts.views[i].size();
}

// Makes the UTF-8 of every text that has none, on the pool's threads, into `made`, and sets the
// views, for the roads that need them all at once; false, leaving them unset, when a str has a
// lone surrogate (see check_made). Needs no interpreter lock.
bool make_all_utf8(HeldTexts& texts, std::vector<std::string>& made);

// After the texts were made (interpreter lock held): the error for the first text found to have
// no UTF-8, as text_list would have raised had it read it then.
std::expected<void, PendingError> check_made(Param p, const HeldTexts& texts);

// In place of `other`, an error raised for an argument after the texts: the error of the first
// text that has no UTF-8, if any (interpreter lock held).
std::unexpected<PendingError> texts_fail_first(Param p, const HeldTexts& texts,
                                               PendingError other);

// Either a str or None / left out (None gives nullopt).
Converted<std::optional<std::string>> optional_owned_text(Param p, PyObject* object);

}  // namespace vorix::py
