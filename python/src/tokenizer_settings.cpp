// Padding and truncation setters and the four attributes of the Tokenizer class. Setters convert
// and check everything first and hold the write lock only for the store; getters copy what they
// need under the read lock and build the Python value after letting it go.
#include <optional>
#include <string_view>

#include "convert.h"
#include "guard.h"
#include "object_lock.h"
#include "tokenizer_methods.h"
#include "tokenizer_object.h"

namespace vorix::py {

namespace {

// Both setters raise this same message for an unknown direction, whether it came from
// enable_padding or enable_truncation.
constexpr const char* kDirectionMessage = "direction must be 'left' or 'right'";
constexpr const char* kStrategyMessage =
    "strategy must be 'longest_first', 'only_first', or 'only_second'";

// The match is exact and case-sensitive, so "Left" or an empty string gives nullopt, which the
// callers turn into the direction error.
std::optional<Direction> parse_direction(std::string_view text) {
    if (text == "left") return Direction::Left;
    if (text == "right") return Direction::Right;
    return std::nullopt;
}

// Like parse_direction, only the three exact spellings are accepted; anything else gives nullopt
// and the strategy error.
std::optional<TruncationStrategy> parse_strategy(std::string_view text) {
    if (text == "longest_first") return TruncationStrategy::LongestFirst;
    if (text == "only_first") return TruncationStrategy::OnlyFirst;
    if (text == "only_second") return TruncationStrategy::OnlySecond;
    return std::nullopt;
}

const char* direction_name(Direction direction) {
    return direction == Direction::Left ? "left" : "right";
}

const char* strategy_name(TruncationStrategy strategy) {
    switch (strategy) {
        case TruncationStrategy::LongestFirst:
            return "longest_first";
        case TruncationStrategy::OnlyFirst:
            return "only_first";
        case TruncationStrategy::OnlySecond:
            return "only_second";
    }
    // Reached only if the value is none of the three enumerators; such a value reads back as
    // "longest_first".
    return "longest_first";
}

// The write-side stores; the interpreter lock may be released while they run.
void tokenizer_set_padding(TokenizerObject& t, const PaddingParams& params) {
    // The whole PaddingParams replaces the stored one under the write lock, so fields the caller
    // left out return to their defaults rather than keeping earlier values.
    write_locked(t.lock, [&] { t.record.padding = params; });
}

void tokenizer_set_truncation(TokenizerObject& t, const TruncationParams& params) {
    write_locked(t.lock, [&] { t.record.truncation = params; });
}

// Py_RETURN_NONE hands back a new reference to None, so the result can go into dict_of, which
// takes ownership of each value.
PyObject* none() { Py_RETURN_NONE; }

// Builds a dict from (key, new reference) pairs; null with the error set on failure.
PyRef dict_of(std::initializer_list<std::pair<const char*, PyObject*>> items) {
    // Each value is stolen, even after a failure, so every new reference is dropped once. A null
    // value means its creation failed with the error already set, and the whole result becomes
    // null.
    PyRef dict = PyRef::steal(PyDict_New());
    bool ok = static_cast<bool>(dict);
    for (const auto& [key, value] : items) {
        PyRef owned = PyRef::steal(value);
        if (!ok) continue;
        if (!owned || PyDict_SetItemString(dict.get(), key, owned.get()) < 0) ok = false;
    }
    return ok ? std::move(dict) : PyRef();
}

PyObject* optional_u64(const std::optional<std::uint64_t>& value) {
    if (!value) return none();
    return PyLong_FromUnsignedLongLong(*value);
}

}  // namespace

PyObject* tokenizer_enable_padding(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig(
            "Tokenizer", "enable_padding",
            {"direction", "pad_id", "pad_type_id", "length", "pad_to_multiple_of"}, 0, 0);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        // Every argument is optional: direction defaults to "right", pad_id and pad_type_id to 0,
        // and length and pad_to_multiple_of may be absent.
        VORIX_TRY(direction_text, text_view_or({sig, 0}, a[0], "right"));
        VORIX_TRY(pad_id, u32_arg_or({sig, 1}, a[1], 0));
        VORIX_TRY(pad_type_id, u8_arg_or({sig, 2}, a[2], 0));
        VORIX_TRY(length, optional_u64_arg({sig, 3}, a[3]));
        VORIX_TRY(multiple, optional_u64_arg({sig, 4}, a[4]));
        // The direction text is parsed only after all conversions succeed, and before anything is
        // stored, so a bad value leaves the old padding untouched.
        const std::optional<Direction> direction = parse_direction(*direction_text);
        if (!direction) return new_error_from_str(kDirectionMessage);

        PaddingParams params;
        // A given length selects fixed padding; for example, length=128 stores {Fixed, 128}.
        // Without one, the strategy stays at PaddingParams' default.
        if (*length) params.strategy = {PaddingStrategyKind::Fixed, **length};
        params.pad_to_multiple_of = *multiple;
        params.pad_id = *pad_id;
        params.direction = *direction;
        params.pad_type_id = *pad_type_id;
        tokenizer_set_padding(tokenizer_of(self), params);
        return PyRef::borrow(Py_None);
    });
}

PyObject* tokenizer_enable_truncation(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "enable_truncation",
                             {"max_length", "stride", "strategy", "direction"}, 1, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        // max_length has no default; stride defaults to 0, strategy to "longest_first" and
        // direction to "right".
        VORIX_TRY(max_length, u64_arg({sig, 0}, a[0]));
        VORIX_TRY(stride, u64_arg_or({sig, 1}, a[1], 0));
        VORIX_TRY(strategy_text, text_view_or({sig, 2}, a[2], "longest_first"));
        VORIX_TRY(direction_text, text_view_or({sig, 3}, a[3], "right"));
        // The strategy is checked before the direction, so when both are bad the strategy message
        // is the one raised.
        const std::optional<TruncationStrategy> strategy = parse_strategy(*strategy_text);
        if (!strategy) return new_error_from_str(kStrategyMessage);
        const std::optional<Direction> direction = parse_direction(*direction_text);
        if (!direction) return new_error_from_str(kDirectionMessage);

        tokenizer_set_truncation(tokenizer_of(self),
                                 TruncationParams{*max_length, *stride, *strategy, *direction});
        return PyRef::borrow(Py_None);
    });
}

PyObject* tokenizer_no_padding(PyObject* self, PyObject*) {
    return run_guarded([&]() -> Outcome {
        TokenizerObject& t = tokenizer_of(self);
        // After the reset, the padding attribute reads as None until enable_padding runs again.
        write_locked(t.lock, [&] { t.record.padding.reset(); });
        return PyRef::borrow(Py_None);
    });
}

PyObject* tokenizer_no_truncation(PyObject* self, PyObject*) {
    return run_guarded([&]() -> Outcome {
        TokenizerObject& t = tokenizer_of(self);
        write_locked(t.lock, [&] { t.record.truncation.reset(); });
        return PyRef::borrow(Py_None);
    });
}

// The getters take the read lock only to copy values out. The Python object is created after the
// lock is let go, so allocation never happens while the lock is held.
PyObject* tokenizer_vocab_size(PyObject* self, void*) {
    TokenizerObject& t = tokenizer_of(self);
    std::size_t size = 0;
    {
        ReadLock read(t.lock);
        size = vocab_size(t.record.decoder_vocab);
    }
    return PyLong_FromSize_t(size);
}

PyObject* tokenizer_pad_token_id(PyObject* self, void*) {
    TokenizerObject& t = tokenizer_of(self);
    std::optional<TokenId> id;
    {
        ReadLock read(t.lock);
        id = t.record.pad_token_id;
    }
    if (!id) return none();
    return PyLong_FromUnsignedLong(*id);
}

PyObject* tokenizer_padding(PyObject* self, void*) {
    TokenizerObject& t = tokenizer_of(self);
    std::optional<PaddingParams> padding;
    {
        ReadLock read(t.lock);
        // The whole optional is copied, so the dict below is built from a snapshot that later
        // writers cannot change.
        padding = t.record.padding;
    }
    if (!padding) return none();
    const PaddingParams& p = *padding;
    // "length" is None unless the strategy is fixed. After enable_padding(length=8), this reads
    // {"length": 8, "pad_to_multiple_of": None, "pad_id": 0, "pad_type_id": 0, "direction":
    // "right"}. release() passes the new reference, or null with the error set, to Python.
    return dict_of({
                       {"length", p.strategy.kind == PaddingStrategyKind::Fixed
                                      ? PyLong_FromUnsignedLongLong(p.strategy.length)
                                      : none()},
                       {"pad_to_multiple_of", optional_u64(p.pad_to_multiple_of)},
                       {"pad_id", PyLong_FromUnsignedLong(p.pad_id)},
                       {"pad_type_id", PyLong_FromUnsignedLong(p.pad_type_id)},
                       {"direction", PyUnicode_FromString(direction_name(p.direction))},
                   })
        .release();
}

PyObject* tokenizer_truncation(PyObject* self, void*) {
    TokenizerObject& t = tokenizer_of(self);
    std::optional<TruncationParams> truncation;
    {
        ReadLock read(t.lock);
        truncation = t.record.truncation;
    }
    if (!truncation) return none();
    const TruncationParams& p = *truncation;
    // After enable_truncation(512), this reads {"max_length": 512, "stride": 0, "strategy":
    // "longest_first", "direction": "right"}.
    return dict_of({
                       {"max_length", PyLong_FromUnsignedLongLong(p.max_length)},
                       {"stride", PyLong_FromUnsignedLongLong(p.stride)},
                       {"strategy", PyUnicode_FromString(strategy_name(p.strategy))},
                       {"direction", PyUnicode_FromString(direction_name(p.direction))},
                   })
        .release();
}

}  // namespace vorix::py
