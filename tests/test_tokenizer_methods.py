"""Methods of the Tokenizer class: results, argument conversion and call-form errors."""

import sys
import threading

import pytest

import vorix
from conftest import all_lists

T = vorix.Tokenizer

DOCS = {
    "from_json": ("from_json(path)", "Load a tokenizer from a HuggingFace tokenizer.json file."),
    "encode": (
        "encode($self, text, add_special_tokens=True)",
        "Encode text into an Encoding (ids, attention_mask, type_ids).",
    ),
    "encode_pair": (
        "encode_pair($self, text_a, text_b, add_special_tokens=True)",
        "Encode a pair of texts (e.g. for cross-encoder models).",
    ),
    "encode_with_offsets": (
        "encode_with_offsets($self, text, add_special_tokens=True)",
        "Encode text into an Encoding with byte offsets into the (normalized) input.",
    ),
    "encode_bytes": ("encode_bytes($self, data)", "Encode raw bytes into token IDs."),
    "decode": (
        "decode($self, tokens)",
        "Decode token IDs back to a string. Returns None if not valid UTF-8.",
    ),
    "decode_bytes": ("decode_bytes($self, tokens)", "Decode token IDs back to raw bytes."),
    "id_to_token": ("id_to_token($self, id)", "Convert a token ID to its string representation."),
    "token_to_id": ("token_to_id($self, token)", "Convert a token string to its ID."),
    "get_vocab": (
        "get_vocab($self)",
        "Get the full vocabulary as a dict mapping token strings to IDs.",
    ),
    "decode_batch": (
        "decode_batch($self, sequences)",
        "Decode multiple token ID sequences in parallel.",
    ),
    "encode_batch": (
        "encode_batch($self, texts, add_special_tokens=True)",
        "Encode multiple texts in parallel, returning a list of Encoding objects.",
    ),
    "count_tokens": ("count_tokens($self, text)", "Count the number of tokens in the text."),
    "count_tokens_batch": (
        "count_tokens_batch($self, texts)",
        "Count tokens for multiple texts in parallel.",
    ),
    "num_special_tokens_to_add": (
        "num_special_tokens_to_add($self, is_pair=False)",
        "Number of special tokens added for a single sequence or pair.",
    ),
    "enable_padding": (
        'enable_padding($self, *, direction="right", pad_id=0, pad_type_id=0, length=None, '
        "pad_to_multiple_of=None)",
        "Enable padding for encode_batch.",
    ),
    "enable_truncation": (
        'enable_truncation($self, max_length, *, stride=0, strategy="longest_first", '
        'direction="right")',
        "Enable truncation.",
    ),
    "no_padding": ("no_padding($self)", "Disable padding."),
    "no_truncation": ("no_truncation($self)", "Disable truncation."),
}


@pytest.mark.parametrize("name", sorted(DOCS))
def test_documentation_strings(name):
    signature, doc = DOCS[name]
    method = getattr(T, name)
    assert method.__doc__ == doc
    assert method.__text_signature__ == signature[len(name) :]


def test_static_loader_and_slots():
    assert isinstance(T.__dict__["from_json"], staticmethod)
    assert T.__call__.__doc__ is None or "--" not in T.__call__.__doc__
    assert not hasattr(T, "__len__")


def test_encode_matches_the_reference(tiny, tiny_reference):
    texts = ["The quick brown fox", "Hello [CLS] world[SEP]!", "Café 日本語 😀", "", " a  b "]
    for text in texts:
        for special in (True, False):
            got = tiny.encode(text, add_special_tokens=special)
            want = tiny_reference.encode(text, add_special_tokens=special)
            assert got.ids == want.ids, text
            assert got.attention_mask == want.attention_mask
            assert got.type_ids == want.type_ids
    pair = tiny.encode_pair("Hello", "world")
    want = tiny_reference.encode("Hello", "world")
    assert (pair.ids, pair.type_ids) == (want.ids, want.type_ids)


def test_gpt2_round_trip(gpt2):
    text = "Hello world, this is vorix. Ünïcödé and 日本語 too."
    encoding = gpt2.encode(text)
    assert encoding.ids[:3] == [15496, 995, 11]
    assert gpt2.decode(encoding.ids) == text
    assert gpt2.count_tokens(text) == len(encoding)
    assert repr(gpt2) == "Tokenizer(vocab_size=50257)"


def test_call_equals_encode_and_encode_pair(tiny):
    assert all_lists(tiny("Hello world")) == all_lists(tiny.encode("Hello world"))
    assert all_lists(tiny("Hello", None)) == all_lists(tiny.encode("Hello"))
    assert all_lists(tiny(text="Hello", text_pair=None, add_special_tokens=False)) == all_lists(
        tiny.encode("Hello", False)
    )
    assert all_lists(tiny("Hello", "world")) == all_lists(tiny.encode_pair("Hello", "world"))
    assert all_lists(tiny("Hello", text_pair="world", add_special_tokens=False)) == all_lists(
        tiny.encode_pair("Hello", "world", add_special_tokens=False)
    )
    with pytest.raises(TypeError, match="text_pair"):
        tiny("Hello", 5)
    with pytest.raises(TypeError):
        tiny()
    with pytest.raises(TypeError):
        tiny("a", "b", True, 4)


def test_encode_batch(tiny):
    texts = ["Hello world", "", "The lazy dog", "Café"]
    batch = tiny.encode_batch(texts)
    assert [all_lists(e) for e in batch] == [all_lists(tiny.encode(t)) for t in texts]
    assert [all_lists(e) for e in tiny.encode_batch(tuple(texts), False)] == [
        all_lists(tiny.encode(t, False)) for t in texts
    ]
    assert tiny.encode_batch([]) == []
    with pytest.raises(TypeError, match="'texts'"):
        tiny.encode_batch("Hello world")
    with pytest.raises(TypeError, match="item 1"):
        tiny.encode_batch(["ok", 3])
    with pytest.raises(TypeError):
        tiny.encode_batch(t for t in texts)


def test_encode_batch_of_texts_not_yet_utf8(tiny):
    # Non-ASCII str objects made fresh (no UTF-8 kept in them yet) of every width, one with its
    # UTF-8 already made, short and long (the long-text road): the same as encoding one by one.
    # A lone surrogate fails as in encode, before any later item's type is checked.
    words = ["café", "Ελληνικά", "日本語のテキスト", "emoji 😀 ok", "mixed é 😀 ü"]
    fresh = [(w * n).encode().decode() for w in words for n in (1, 7, 3000)]
    made = "déjà vu".encode().decode()
    made.encode("utf-8")
    texts = fresh + [made, "plain ascii", ""]
    sizes = [sys.getsizeof(t) for t in fresh]
    want = [all_lists(tiny.encode(t)) for t in texts]
    counts = [len(tiny.encode(t, False).ids) for t in texts]
    fresh = [(w * n).encode().decode() for w in words for n in (1, 7, 3000)]
    texts = fresh + [made, "plain ascii", ""]
    assert [all_lists(e) for e in tiny.encode_batch(texts)] == want
    assert tiny.count_tokens_batch(texts) == counts
    tiny.enable_padding()
    assert [e.ids[: len(w[0])] for e, w in zip(tiny.encode_batch(texts), want)] == [w[0] for w in want]
    # The batches kept no UTF-8 copy in the str objects.
    assert [sys.getsizeof(t) for t in fresh] == sizes
    # (The surrogate is found as the text is made, on any thread, also deep in a long batch.)
    many = ["é ü"] * 3000 + ["x \udfff y"] + ["日本"] * 3000
    for bad in (["ok", "\ud800 x"], ["ok", "\ud800 x", 3], ("é" * 50 + "\udfff",), many):
        with pytest.raises(UnicodeEncodeError):
            tiny.encode_batch(bad)
        with pytest.raises(UnicodeEncodeError):
            tiny.count_tokens_batch(bad)
        with pytest.raises(UnicodeEncodeError):
            tiny.encode_batch(bad, "not a bool")
    tiny.no_padding()
    with pytest.raises(UnicodeEncodeError):
        tiny.encode_batch(many)


class Made:
    """A sequence whose items are new str objects made on each access."""

    def __init__(self, texts):
        self.texts = texts

    def __len__(self):
        return len(self.texts)

    def __getitem__(self, i):
        return "".join(list(self.texts[i]))


class Text(str):
    pass


def test_text_lists_of_every_kind(tiny):
    # ASCII, non-ASCII, empty, a str subclass, a text over 1 KB: from a list, a tuple and a
    # sequence that makes its items on the fly.
    texts = ["Hello world", "Café ünïcode", "", Text("The lazy dog"), "fox jumps " * 200]
    want = [tiny.encode(str(t), False).ids for t in texts]
    for seq in (texts, tuple(texts), Made(texts)):
        assert [e.ids for e in tiny.encode_batch(seq, False)] == want
        assert tiny.count_tokens_batch(seq) == [len(w) for w in want]
    with pytest.raises(UnicodeEncodeError):
        tiny.encode_batch(["ok", "bad \ud800"])


@pytest.mark.parametrize("size", [10, 1023, 1024, 5000])
def test_short_and_long_texts_agree(tiny, size):
    # Texts under 1 KB are read in place with the interpreter lock held, longer ones copied and
    # encoded with it released: both give the same result.
    text = ("The fox's jumps. " * 400)[:size]
    assert tiny.count_tokens(text) == len(tiny.encode(text, False).ids)
    assert tiny.count_tokens(Text(text)) == tiny.count_tokens(text)
    assert tiny(text).ids == tiny.encode(text).ids == tiny.encode_batch([text])[0].ids
    with pytest.raises(UnicodeEncodeError):
        tiny.count_tokens(text[: size // 2] + "\ud800")
    with pytest.raises(UnicodeEncodeError):
        tiny.encode(text[: size // 2] + "\ud800")


def test_counts(tiny):
    texts = ["Hello world", "", "The lazy dog [SEP]"]
    assert [tiny.count_tokens(t) for t in texts] == [len(tiny.encode(t, False)) for t in texts]
    assert tiny.count_tokens_batch(texts) == [tiny.count_tokens(t) for t in texts]
    assert tiny.count_tokens_batch([]) == []
    with pytest.raises(TypeError):
        tiny.count_tokens_batch("abc")
    with pytest.raises(TypeError):
        tiny.count_tokens(b"abc")


def test_encode_with_offsets(tiny):
    encoding = tiny.encode_with_offsets("Hello world")
    assert len(encoding.offsets) == len(encoding.ids)
    assert all(isinstance(o, tuple) and len(o) == 2 for o in encoding.offsets)
    assert encoding.offsets[0] == (0, 0)  # [CLS]
    assert encoding.offsets[1:-1] == [(0, 5), (5, 11)]
    assert tiny.encode("Hello world").offsets == []


def test_decode(tiny):
    ids = tiny.encode("Hello wörld", add_special_tokens=False).ids
    assert tiny.decode(ids) == "Hello wörld"
    assert tiny.decode(tuple(ids)) == "Hello wörld"
    assert tiny.decode([]) == ""
    assert tiny.decode_bytes(ids) == "Hello wörld".encode()
    assert tiny.decode_bytes(()) == b""
    # The first byte of "ö" alone is not UTF-8.
    broken = tiny.encode_bytes("ö".encode()[:1])
    assert tiny.decode(broken) is None
    assert tiny.decode_bytes(broken) == b"\xc3"


@pytest.mark.parametrize("bad", ["abc", {1, 2}, (i for i in [1, 2]), 5, None, {1: 2}])
def test_decode_refuses_non_sequences(tiny, bad):
    with pytest.raises(TypeError, match="'tokens'"):
        tiny.decode(bad)
    with pytest.raises(TypeError):
        tiny.decode_bytes(bad)


def test_id_elements_are_checked(tiny):
    with pytest.raises(OverflowError, match="item 1"):
        tiny.decode([1, -1])
    with pytest.raises(OverflowError):
        tiny.decode([2**32])
    with pytest.raises(TypeError, match="item 0"):
        tiny.decode(["1"])
    with pytest.raises(TypeError):
        tiny.decode([1.0])
    assert tiny.decode_bytes([True]) == tiny.decode_bytes([1])  # bool is an int


def test_decode_batch(tiny):
    ok = tiny.encode("Hello", False).ids
    broken = tiny.encode_bytes(b"\xc3")
    assert tiny.decode_batch([ok, broken, (), tuple(ok)]) == ["Hello", None, "", "Hello"]
    assert tiny.decode_batch([]) == []
    with pytest.raises(TypeError):
        tiny.decode_batch("abc")
    with pytest.raises(TypeError, match="item 1"):
        tiny.decode_batch([ok, "abc"])


def test_lookups(tiny):
    assert tiny.id_to_token(1) == "[CLS]"
    assert tiny.token_to_id("[SEP]") == 2
    assert tiny.token_to_id("certainly not a token") is None
    assert tiny.id_to_token(tiny.vocab_size) is None
    assert tiny.id_to_token(2**32 - 1) is None
    for bad in (-1, 2**32, 2**64):
        with pytest.raises(OverflowError):
            tiny.id_to_token(bad)
    with pytest.raises(TypeError, match="'id'"):
        tiny.id_to_token("1")
    with pytest.raises(TypeError):
        tiny.id_to_token(1.0)
    with pytest.raises(TypeError, match="'token'"):
        tiny.token_to_id(1)


def test_get_vocab(tiny):
    vocab = tiny.get_vocab()
    assert isinstance(vocab, dict)
    assert 0 < len(vocab) <= tiny.vocab_size
    for token, id_ in vocab.items():
        assert tiny.token_to_id(token) == id_
    assert vocab["[PAD]"] == 0
    with pytest.raises(TypeError):
        tiny.get_vocab(1)


def test_encode_bytes(tiny):
    assert tiny.encode_bytes(b"") == []
    ids = tiny.encode_bytes(b"Hello")
    assert tiny.decode_bytes(ids) == b"Hello"

    class Sub(bytes):
        pass

    assert tiny.encode_bytes(Sub(b"Hello")) == ids
    for bad in (bytearray(b"Hello"), memoryview(b"Hello"), "Hello", [72]):
        with pytest.raises(TypeError, match="'data'"):
            tiny.encode_bytes(bad)


def test_num_special_tokens_to_add(tiny):
    assert tiny.num_special_tokens_to_add() == 2
    assert tiny.num_special_tokens_to_add(False) == 2
    assert tiny.num_special_tokens_to_add(is_pair=True) == 3
    with pytest.raises(TypeError):
        tiny.num_special_tokens_to_add(1)


def test_repr_shows_the_vocab_size(tiny):
    assert repr(tiny) == f"Tokenizer(vocab_size={tiny.vocab_size})"
    assert tiny.vocab_size == 465


@pytest.mark.parametrize("value", [1, 0, None, "True", 1.0])
def test_flags_take_only_bools(tiny, value):
    with pytest.raises(TypeError, match="'add_special_tokens'"):
        tiny.encode("Hello", value)
    with pytest.raises(TypeError):
        tiny.encode_pair("a", "b", add_special_tokens=value)


def test_text_arguments(tiny):
    class Text(str):
        pass

    assert tiny.encode(Text("Hello")).ids == tiny.encode("Hello").ids
    for bad in (b"Hello", None, 5, ["Hello"]):
        with pytest.raises(TypeError, match="'text'"):
            tiny.encode(bad)
    for call in (
        lambda: tiny.encode("a\ud800b"),
        lambda: tiny.count_tokens("\udfff"),
        lambda: tiny.encode_pair("ok", "\ud800"),
        lambda: tiny.encode_batch(["ok", "\ud800"]),
        lambda: tiny.token_to_id("\ud800"),
        lambda: tiny("ok", "\ud800"),
    ):
        with pytest.raises(UnicodeEncodeError):
            call()


def test_first_failing_parameter_is_reported(tiny):
    with pytest.raises(TypeError, match="'text_a'"):
        tiny.encode_pair(1, 2, 3)
    with pytest.raises(TypeError, match="'text_b'"):
        tiny.encode_pair("a", 2, 3)
    with pytest.raises(UnicodeEncodeError):
        tiny.encode("\ud800", 1)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda t: t.encode(), r"Tokenizer\.encode\(\) missing required argument 'text'"),
        (lambda t: t.encode("a", True, 3), r"Tokenizer\.encode\(\) takes at most 2 positional"),
        (lambda t: t.encode("a", flag=True), r"Tokenizer\.encode\(\) got an unexpected keyword"),
        (lambda t: t.encode("a", text="b"), r"Tokenizer\.encode\(\) got multiple values"),
        (lambda t: t.decode(), r"Tokenizer\.decode\(\) missing required argument 'tokens'"),
        (lambda t: t.encode_pair("a"), r"Tokenizer\.encode_pair\(\) missing required argument"),
        (lambda t: T.from_json(), r"Tokenizer\.from_json\(\) missing required argument 'path'"),
        (lambda t: t.encode(**{"text": "a", "add_special_tokens": True, "x": 1}), "'x'"),
    ],
)
def test_call_form_errors(tiny, call, message):
    with pytest.raises(TypeError, match=message):
        call(tiny)


def test_keyword_forms(tiny):
    want = tiny.encode("Hello", False).ids
    assert tiny.encode(text="Hello", add_special_tokens=False).ids == want
    assert tiny.encode(add_special_tokens=False, text="Hello").ids == want
    assert tiny.encode("Hello", add_special_tokens=False).ids == want
    assert tiny.decode(tokens=want) == "Hello"
    assert tiny.id_to_token(id=1) == "[CLS]"
    assert T.from_json(path=str(__import__("conftest").TINY)).vocab_size == 465


def test_two_threads_encode_at_once(tiny):
    texts = [f"Thread text {i} with the quick brown fox " * 50 for i in range(2)]
    want = [tiny.encode(t).ids for t in texts]
    got = [None, None]
    barrier = threading.Barrier(2)

    def work(i):
        barrier.wait()
        for _ in range(50):
            got[i] = tiny.encode(texts[i]).ids

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == want


class ClaimsLength:
    """A sequence whose len() claims far more items than it holds."""

    def __init__(self, length, item):
        self.length, self.item = length, item

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        if index >= 3:
            raise IndexError(index)
        return self.item


@pytest.mark.parametrize("length", [sys.maxsize, sys.maxsize // 2 + 1, 2**44])
@pytest.mark.parametrize(
    "method, item, name",
    [
        ("encode_batch", "a", "texts"),
        ("count_tokens_batch", "a", "texts"),
        ("decode", 1, "tokens"),
        ("decode_bytes", 1, "tokens"),
        ("decode_batch", [1], "sequences"),
    ],
)
def test_lengths_no_machine_can_hold(tiny, method, item, name, length):
    with pytest.raises(MemoryError, match=f"argument '{name}' claims {length} items"):
        getattr(tiny, method)(ClaimsLength(length, item))


def test_a_claimed_length_is_only_a_claim(tiny):
    assert tiny.decode(range(3)) == tiny.decode([0, 1, 2])
    with pytest.raises(MemoryError, match="claims"):
        tiny.decode(range(sys.maxsize))
    # A length a machine could hold is trusted only as far as the items come.
    with pytest.raises(IndexError):
        tiny.decode(ClaimsLength(10**6, 1))
