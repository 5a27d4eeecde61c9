"""The Encoding class."""

import pytest

import vorix
from conftest import all_lists


def test_fields(tiny):
    e = tiny.encode("Hello world")
    assert type(e) is vorix.Encoding
    assert e.ids == [1, 314, 447, 2]
    assert e.tokens == ["[CLS]", "Hello", " world", "[SEP]"]
    assert e.special_tokens_mask == [1, 0, 0, 1]
    assert e.attention_mask == [1, 1, 1, 1]
    assert e.type_ids == [0, 0, 0, 0]
    assert e.offsets == []
    assert len(e) == 4
    assert repr(e) == "Encoding(ids=[...4], attention_mask=[...4], type_ids=[...4])"
    assert all(type(x) is int for x in e.attention_mask + e.type_ids + e.special_tokens_mask)


def test_special_ids_inside_the_text_are_marked(tiny):
    e = tiny.encode("a [CLS] b [SEP]", add_special_tokens=False)
    assert [t for t, m in zip(e.tokens, e.special_tokens_mask) if m] == ["[CLS]", "[SEP]"]


def test_reads_are_fresh_lists(tiny):
    e = tiny.encode("Hello")
    first = e.ids
    second = e.ids
    assert first == second and first is not second
    first.append(99)
    e.tokens.clear()
    assert e.ids == second
    assert len(e.tokens) == len(second)


def test_attributes_are_read_only(tiny):
    e = tiny.encode("Hello")
    for name in ("ids", "tokens", "special_tokens_mask", "attention_mask", "type_ids", "offsets"):
        with pytest.raises(AttributeError):
            setattr(e, name, [])
        assert getattr(vorix.Encoding, name).__doc__ == ""
    with pytest.raises(AttributeError):
        del e.ids


def test_empty_encoding(tiny):
    e = tiny.encode("", add_special_tokens=False)
    assert len(e) == 0
    assert not e
    assert repr(e) == "Encoding(ids=[...0], attention_mask=[...0], type_ids=[...0])"
    assert tiny.encode("")


def test_padding_positions(tiny):
    tiny.enable_padding(length=6, pad_id=4_000_000, pad_type_id=3)
    e = tiny.encode("Hello")
    assert len(e) == 6 == len(e.tokens)
    assert e.ids[-3:] == [4_000_000] * 3
    assert e.tokens[-3:] == ["", "", ""]
    assert e.special_tokens_mask[-3:] == [0, 0, 0]
    assert e.attention_mask == [1, 1, 1, 0, 0, 0]
    assert e.type_ids == [0, 0, 0, 3, 3, 3]


def test_pair_type_ids(tiny):
    e = tiny.encode_pair("Hello", "world")
    assert e.type_ids == [0, 0, 0, 1, 1, 1]
    assert e.special_tokens_mask == [1, 0, 1, 0, 0, 1]


def test_encoding_outlives_its_tokenizer_and_its_settings(tiny):
    e = tiny.encode("Hello world")
    before = (e.ids, e.tokens, e.special_tokens_mask)
    tiny.enable_truncation(2)
    tiny.enable_padding(length=10)
    del tiny
    import gc

    gc.collect()
    assert (e.ids, e.tokens, e.special_tokens_mask) == before


def test_batch_results_outlive_their_neighbours(tiny):
    # Kept results of a batch stay whole after the rest of it is dropped and its memory reused,
    # with and without padding, the long text among the short ones included.
    import gc

    texts = ["Hello world %d" % i for i in range(2000)] + ["[SEP] a " * 3000, "Café"]
    for padding in (None, {"length": 4}):
        if padding:
            tiny.enable_padding(**padding)
        singles = [all_lists(tiny.encode(t)) for t in texts]
        batch = tiny.encode_batch(texts)
        kept = {i: batch[i] for i in list(range(0, len(texts), 97)) + [len(texts) - 2, len(texts) - 1]}
        del batch
        gc.collect()
        again = tiny.encode_batch(texts[::-1])
        assert {i: all_lists(e) for i, e in kept.items()} == {i: singles[i] for i in kept}
        assert [all_lists(e) for e in again] == singles[::-1]


def test_tokens_of_partial_characters_are_replaced(tiny):
    # "ö" is two byte tokens here: each alone is not UTF-8 and shows as U+FFFD.
    e = tiny.encode("ö", add_special_tokens=False)
    assert len(e) == 2
    assert e.tokens == ["\ufffd", "\ufffd"] == [tiny.id_to_token(i) for i in e.ids]
    assert tiny.decode(e.ids) == "ö"


def test_buffers_reused_between_encodes_leak_nothing(tiny):
    # A huge text among short ones, in a batch longer than the thread count and one by one: every
    # result must be that text's own, with or without padding.
    texts = ["Hello", "", "Hello world " * 100_000, "world Hello", "\u00f6", "[SEP] a"] * 20

    for padding in (None, {"length": 5, "pad_id": 7, "pad_type_id": 3, "direction": "left"}):
        if padding:
            tiny.enable_padding(**padding)
        singles = [all_lists(tiny.encode(t)) for t in texts]
        assert [all_lists(e) for e in tiny.encode_batch(texts)] == singles
        assert singles[0] != singles[1] and singles[1] == singles[7]
    assert singles[0][3] == [0, 0, 1, 1, 1] and singles[0][4] == [3, 3, 0, 0, 0]
    assert singles[0][2] == [0, 0, 1, 0, 1]
