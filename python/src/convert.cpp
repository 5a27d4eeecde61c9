#include "convert.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "py_ref.h"
#include "tokenizer/map_texts.h"

namespace vorix::py {

namespace {

std::unexpected<PendingError> type_error(Param p, const char* expected, PyObject* got) {
    PyErr_Format(PyExc_TypeError, "%s.%s() argument '%s' must be %s, not %.200s", p.sig.owner(),
                 p.sig.method(), p.name(), expected, Py_TYPE(got)->tp_name);
    return error_already_set();
}

std::unexpected<PendingError> item_type_error(Param p, Py_ssize_t index, const char* expected,
                                              PyObject* got) {
    PyErr_Format(PyExc_TypeError, "%s.%s() argument '%s' item %zd must be %s, not %.200s",
                 p.sig.owner(), p.sig.method(), p.name(), index, expected,
                 Py_TYPE(got)->tp_name);
    return error_already_set();
}

std::unexpected<PendingError> overflow_error(Param p, const char* range) {
    PyErr_Format(PyExc_OverflowError, "%s.%s() argument '%s' is out of range (%s)",
                 p.sig.owner(), p.sig.method(), p.name(), range);
    return error_already_set();
}

std::unexpected<PendingError> item_overflow_error(Param p, Py_ssize_t index, const char* range) {
    PyErr_Format(PyExc_OverflowError, "%s.%s() argument '%s' item %zd is out of range (%s)",
                 p.sig.owner(), p.sig.method(), p.name(), index, range);
    return error_already_set();
}

// The bytes of memory this machine has (64 TiB when it cannot say).
std::uint64_t machine_memory() {
    static const std::uint64_t bytes = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long page = ::sysconf(_SC_PAGE_SIZE);
        if (pages <= 0 || page <= 0) return std::uint64_t{1} << 46;
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
    }();
    return bytes;
}

// What to reserve for a sequence whose len() is `n`, of items that take `item_bytes` each once
// converted. len() is only the object's claim: a length whose items could never be held is a
// MemoryError before anything is reserved, and any other is reserved only up to a bound, the
// vector growing past it as items actually come.
std::expected<std::size_t, PendingError> claimed_room(Param p, Py_ssize_t n,
                                                      std::size_t item_bytes) {
    constexpr std::size_t kReserveBound = std::size_t{1} << 16;
    if (static_cast<std::uint64_t>(n) > machine_memory() / item_bytes) {
        PyErr_Format(PyExc_MemoryError,
                     "%s.%s() argument '%s' claims %zd items, more than this machine's memory "
                     "can hold",
                     p.sig.owner(), p.sig.method(), p.name(), n);
        return error_already_set();
    }
    return std::min(static_cast<std::size_t>(n), kReserveBound);
}

constexpr const char* kU32Range = "0 to 4294967295";
constexpr const char* kU8Range = "0 to 255";
constexpr const char* kU64Range = "0 to 18446744073709551615";

enum class IntStatus { Ok, NotInt, OutOfRange, ErrorSet };

// Any int, or an object with __index__, as an unsigned 64-bit value.
IntStatus to_u64(PyObject* object, std::uint64_t& out) {
    if (PyLong_CheckExact(object) &&
        PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(object))) {
        const Py_ssize_t v = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(object));
        if (v < 0) return IntStatus::OutOfRange;
        out = static_cast<std::uint64_t>(v);
        return IntStatus::Ok;
    }
    PyRef index;
    if (!PyLong_Check(object)) {
        if (!PyIndex_Check(object)) return IntStatus::NotInt;
        index = PyRef::steal(PyNumber_Index(object));
        if (!index) return IntStatus::ErrorSet;
        object = index.get();
    }
    const unsigned long long v = PyLong_AsUnsignedLongLong(object);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return IntStatus::ErrorSet;
        PyErr_Clear();
        return IntStatus::OutOfRange;
    }
    out = v;
    return IntStatus::Ok;
}

template <class T>
Converted<T> bounded_int(Param p, PyObject* object, const char* range) {
    std::uint64_t v = 0;
    switch (to_u64(object, v)) {
        case IntStatus::Ok:
            if (v > std::numeric_limits<T>::max()) return overflow_error(p, range);
            return static_cast<T>(v);
        case IntStatus::NotInt:
            return type_error(p, "int", object);
        case IntStatus::OutOfRange:
            return overflow_error(p, range);
        case IntStatus::ErrorSet:
            break;
    }
    return error_already_set();
}

// Converts one element of an id sequence.
bool append_id(Param p, Py_ssize_t index, PyObject* item, std::vector<TokenId>& out,
               PendingError& error) {
    std::uint64_t v = 0;
    switch (to_u64(item, v)) {
        case IntStatus::Ok:
            if (v <= std::numeric_limits<TokenId>::max()) {
                out.push_back(static_cast<TokenId>(v));
                return true;
            }
            error = item_overflow_error(p, index, kU32Range).error();
            return false;
        case IntStatus::NotInt:
            error = item_type_error(p, index, "int", item).error();
            return false;
        case IntStatus::OutOfRange:
            error = item_overflow_error(p, index, kU32Range).error();
            return false;
        case IntStatus::ErrorSet:
            break;
    }
    error = PendingError{};
    return false;
}

// Refuses a str and anything without the sequence protocol.
std::expected<void, PendingError> check_sequence(Param p, PyObject* object, const char* what) {
    if (PyUnicode_Check(object) || !PySequence_Check(object)) {
        return type_error(p, what, object);
    }
    return {};
}

Converted<std::vector<TokenId>> ids_of(Param p, PyObject* object, Py_ssize_t outer_index) {
    if (PyUnicode_Check(object) || !PySequence_Check(object)) {
        if (outer_index < 0) return type_error(p, "a sequence of int", object);
        return item_type_error(p, outer_index, "a sequence of int", object);
    }
    std::vector<TokenId> ids;
    PendingError error;
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
        // Element conversion of a non-int may run Python code that changes a list, so the size
        // is read afresh and the element held while it is converted.
        ids.reserve(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(object)));
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(object); ++i) {
            PyObject* item = PySequence_Fast_GET_ITEM(object, i);
            if (PyLong_CheckExact(item) &&
                PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(item))) {
                const Py_ssize_t v =
                    PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(item));
                if (v >= 0 && v <= static_cast<Py_ssize_t>(std::numeric_limits<TokenId>::max())) {
                    ids.push_back(static_cast<TokenId>(v));
                    continue;
                }
            }
            PyRef held = PyRef::borrow(item);
            if (!append_id(p, i, held.get(), ids, error)) return std::unexpected(std::move(error));
        }
        return ids;
    }
    const Py_ssize_t n = PySequence_Size(object);
    if (n < 0) return error_already_set();
    VORIX_TRY(room, claimed_room(p, n, sizeof(TokenId)));
    ids.reserve(*room);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyRef item = PyRef::steal(PySequence_GetItem(object, i));
        if (!item) return error_already_set();
        if (!append_id(p, i, item.get(), ids, error)) return std::unexpected(std::move(error));
    }
    return ids;
}

}  // namespace

Converted<std::string_view> text_view(Param p, PyObject* object) {
    if (!PyUnicode_Check(object)) return type_error(p, "str", object);
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data == nullptr) return error_already_set();
    return std::string_view(data, static_cast<std::size_t>(size));
}

Converted<std::string> owned_text(Param p, PyObject* object) {
    VORIX_TRY(view, text_view(p, object));
    return std::string(*view);
}

Converted<std::string_view> text_view_or(Param p, PyObject* object, std::string_view fallback) {
    if (object == nullptr) return fallback;
    return text_view(p, object);
}

Converted<std::optional<std::string>> optional_owned_text(Param p, PyObject* object) {
    if (object == nullptr || object == Py_None) return std::optional<std::string>();
    if (!PyUnicode_Check(object)) return type_error(p, "str or None", object);
    VORIX_TRY(view, text_view(p, object));
    return std::optional<std::string>(std::string(*view));
}

Converted<bool> flag(Param p, PyObject* object, bool fallback) {
    if (object == nullptr) return fallback;
    if (object == Py_True) return true;
    if (object == Py_False) return false;
    return type_error(p, "bool", object);
}

Converted<std::uint32_t> u32_arg(Param p, PyObject* object) {
    return bounded_int<std::uint32_t>(p, object, kU32Range);
}

Converted<std::uint32_t> u32_arg_or(Param p, PyObject* object, std::uint32_t fallback) {
    if (object == nullptr) return fallback;
    return u32_arg(p, object);
}

Converted<std::uint8_t> u8_arg_or(Param p, PyObject* object, std::uint8_t fallback) {
    if (object == nullptr) return fallback;
    return bounded_int<std::uint8_t>(p, object, kU8Range);
}

Converted<std::uint64_t> u64_arg(Param p, PyObject* object) {
    return bounded_int<std::uint64_t>(p, object, kU64Range);
}

Converted<std::uint64_t> u64_arg_or(Param p, PyObject* object, std::uint64_t fallback) {
    if (object == nullptr) return fallback;
    return u64_arg(p, object);
}

Converted<std::optional<std::uint64_t>> optional_u64_arg(Param p, PyObject* object) {
    if (object == nullptr || object == Py_None) return std::optional<std::uint64_t>();
    std::uint64_t v = 0;
    switch (to_u64(object, v)) {
        case IntStatus::Ok:
            return std::optional<std::uint64_t>(v);
        case IntStatus::NotInt:
            return type_error(p, "int or None", object);
        case IntStatus::OutOfRange:
            return overflow_error(p, kU64Range);
        case IntStatus::ErrorSet:
            break;
    }
    return error_already_set();
}

Converted<std::string_view> bytes_view(Param p, PyObject* object) {
    if (!PyBytes_Check(object)) return type_error(p, "bytes", object);
    return std::string_view(PyBytes_AS_STRING(object),
                            static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
}

Converted<std::vector<TokenId>> id_list(Param p, PyObject* object) {
    return ids_of(p, object, -1);
}

Converted<std::vector<std::vector<TokenId>>> id_lists(Param p, PyObject* object) {
    if (auto ok = check_sequence(p, object, "a sequence of sequences of int"); !ok) {
        return std::unexpected(std::move(ok).error());
    }
    const Py_ssize_t n = PySequence_Size(object);
    if (n < 0) return error_already_set();
    std::vector<std::vector<TokenId>> lists;
    VORIX_TRY(room, claimed_room(p, n, sizeof(std::vector<TokenId>)));
    lists.reserve(*room);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyRef item = PyRef::steal(PySequence_GetItem(object, i));
        if (!item) return error_already_set();
        VORIX_TRY(ids, ids_of(p, item.get(), i));
        lists.push_back(std::move(*ids));
    }
    return lists;
}

namespace {

// The UTF-8 of one item of a text list, borrowed from it (interpreter lock held).
Converted<std::string_view> item_text(Param p, Py_ssize_t index, PyObject* item) {
    if (PyUnicode_CheckExact(item) && PyUnicode_IS_COMPACT_ASCII(item)) {
        // ASCII text is its own UTF-8.
        return std::string_view(static_cast<const char*>(PyUnicode_DATA(item)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(item)));
    }
    if (!PyUnicode_Check(item)) return item_type_error(p, index, "str", item);
    return text_view(p, item);
}

// Whether a str holds a lone surrogate, which has no UTF-8.
bool has_surrogate(PyObject* text) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
    const auto scan = [&](const auto* chars) {
        bool found = false;
        for (Py_ssize_t i = 0; i < n; ++i) found |= (chars[i] & 0xFFFFF800u) == 0xD800u;
        return found;
    };
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_2BYTE_KIND:
            return scan(PyUnicode_2BYTE_DATA(text));
        case PyUnicode_4BYTE_KIND:
            return scan(PyUnicode_4BYTE_DATA(text));
        default:
            return false;
    }
}

// Adds item `index` of a text list (interpreter lock held). A str without UTF-8 is left to be
// made later when it can be made; one that cannot is handed to the interpreter, which raises.
std::expected<void, PendingError> add_item(Param p, Py_ssize_t index, PyObject* item,
                                           HeldTexts& texts) {
    if (PyUnicode_CheckExact(item) && PyUnicode_IS_COMPACT(item) && !PyUnicode_IS_ASCII(item)) {
        const auto* compact = reinterpret_cast<const PyCompactUnicodeObject*>(item);
        if (compact->utf8 != nullptr) {
            texts.views.emplace_back(compact->utf8, static_cast<std::size_t>(compact->utf8_length));
            return {};
        }
        // Whether it has UTF-8 at all (no lone surrogate) is found as it is made.
        if (texts.unmade.size() <= texts.views.size())
            texts.unmade.resize(std::max(texts.views.capacity(), texts.views.size() + 1));
        texts.unmade[texts.views.size()] = {
            item, std::uint64_t{static_cast<std::size_t>(PyUnicode_GET_LENGTH(item))} *
                      (PyUnicode_KIND(item) == PyUnicode_1BYTE_KIND ? 2 : 3)};
        texts.views.emplace_back();
        return {};
    }
    VORIX_TRY(text, item_text(p, index, item));
    texts.views.push_back(*text);
    return {};
}

// Appends the UTF-8 of `chars[0, n)` to `out`; false if they hold a lone surrogate, which has
// none (what is appended then is of no use).
template <class Char>
bool append_utf8(const Char* chars, std::size_t n, std::string& out) {
    std::uint32_t surrogate = 0;
    const std::size_t start = out.size();
    out.resize(start + n * (sizeof(Char) == 1 ? 2 : sizeof(Char) == 2 ? 3 : 4));
    char* o = out.data() + start;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = chars[i];
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            surrogate |= static_cast<std::uint32_t>((c & 0xF800u) == 0xD800u);
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return surrogate == 0;
}

// The UTF-8 of a str into `out`; false if it holds a lone surrogate.
bool make_utf8(PyObject* text, std::string& out) {
    out.clear();
    const auto n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND:
            return append_utf8(PyUnicode_1BYTE_DATA(text), n, out);
        case PyUnicode_2BYTE_KIND:
            return append_utf8(PyUnicode_2BYTE_DATA(text), n, out);
        default:
            return append_utf8(PyUnicode_4BYTE_DATA(text), n, out);
    }
}

// Raises, for the first text left unmade that holds a lone surrogate (by `found(i)`), the error
// reading it with the lock held raises, in place of `other`: the texts fail in their order, and
// before the arguments after them. `other` when there is none.
template <class Found>
std::unexpected<PendingError> surrogate_first(Param p, const HeldTexts& texts,
                                              PendingError other, const Found& found) {
    for (std::size_t i = 0; i < texts.unmade.size(); ++i) {
        if (texts.unmade[i].text == nullptr || !found(i)) continue;
        PyErr_Clear();
        if (auto text = text_view(p, texts.unmade[i].text); !text)
            return std::unexpected(std::move(text).error());
        break;  // not reached: such a str has no UTF-8
    }
    return std::unexpected(std::move(other));
}

}  // namespace

std::string_view text_at(const HeldTexts& texts, std::size_t i, std::string& scratch) {
    if (i < texts.unmade.size() && texts.unmade[i].text != nullptr) {
        if (!make_utf8(texts.unmade[i].text, scratch)) {
            texts.unmade[i].lone_surrogate = true;
            scratch.clear();
        }
        return scratch;
    }
    return texts.views[i];
}

bool make_all_utf8(HeldTexts& texts, std::vector<std::string>& made) {
    if (texts.unmade.empty()) return true;
    made = map_texts<std::string>(
        texts.views.size(), [&](std::size_t i) { return text_weight(texts, i); },
        [&](std::size_t i) {
            std::string utf8;  // stays empty for a text that has its view
            text_at(texts, i, utf8);
            return utf8;
        });
    for (std::size_t i = 0; i < texts.unmade.size(); ++i) {
        if (texts.unmade[i].text == nullptr) continue;
        if (texts.unmade[i].lone_surrogate) return false;
        texts.views[i] = made[i];
    }
    texts.unmade.clear();
    return true;
}

std::expected<void, PendingError> check_made(Param p, const HeldTexts& texts) {
    for (const UnmadeText& u : texts.unmade) {
        if (u.text != nullptr && u.lone_surrogate)
            return surrogate_first(p, texts, PendingError{},
                                   [&](std::size_t i) { return texts.unmade[i].lone_surrogate; });
    }
    return {};
}

std::unexpected<PendingError> texts_fail_first(Param p, const HeldTexts& texts,
                                               PendingError other) {
    return surrogate_first(p, texts, std::move(other),
                           [&](std::size_t i) { return has_surrogate(texts.unmade[i].text); });
}

Converted<HeldTexts> text_list(Param p, PyObject* object) {
    if (auto ok = check_sequence(p, object, "a sequence of str"); !ok) {
        return std::unexpected(std::move(ok).error());
    }
    HeldTexts texts;
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
        // A list may change once the interpreter lock is let go: its items are held in a tuple.
        texts.tuple = PyTuple_CheckExact(object) ? PyRef::borrow(object)
                                                 : PyRef::steal(PyList_AsTuple(object));
        if (!texts.tuple) return error_already_set();
        const Py_ssize_t n = PyTuple_GET_SIZE(texts.tuple.get());
        texts.views.reserve(static_cast<std::size_t>(n));
        PyObject* const* items = &PyTuple_GET_ITEM(texts.tuple.get(), 0);
        for (Py_ssize_t i = 0; i < n; ++i) {
            // The str objects lie anywhere in memory: asking for the coming ones early overlaps
            // the waits for them.
            if (i + 8 < n) __builtin_prefetch(items[i + 8]);
            if (auto added = add_item(p, i, items[i], texts); !added)
                return texts_fail_first(p, texts, std::move(added).error());
        }
        return texts;
    }
    const Py_ssize_t n = PySequence_Size(object);
    if (n < 0) return error_already_set();
    VORIX_TRY(room, claimed_room(p, n, sizeof(std::string_view)));
    texts.views.reserve(*room);
    // Items of any other sequence may be made on the fly.
    texts.items.reserve(*room);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyRef item = PyRef::steal(PySequence_GetItem(object, i));
        if (!item) return error_already_set();
        if (auto added = add_item(p, i, item.get(), texts); !added)
            return texts_fail_first(p, texts, std::move(added).error());
        texts.items.push_back(std::move(item));
    }
    return texts;
}

}  // namespace vorix::py
