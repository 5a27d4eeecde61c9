"""The word marker in front of a text: a "Prepend" normalizer (llama2's file) marks every non-empty
text, even one that begins with a space; a "Metaspace" pre-tokenizer marks only a text that does
not already begin with a (replaced) space. Checked against `tokenizers` on every encode road, on
decoding, and through the binary file."""

import json
import struct

import pytest

import vorix
from conftest import SHARED_TOKENIZERS

MARKER = "\u2581"
CORPUS = SHARED_TOKENIZERS.parent / "corpus"

EDGES = ["", " ", "  a", "   ", "\ta", " \ta", "\t a", "a b", "  a\n  b", "x  ", "\u3000a"]


def llama2():
    tokenizers = pytest.importorskip("tokenizers")
    path = SHARED_TOKENIZERS / "llama2.json"
    if not path.exists():
        pytest.skip(f"{path} is absent (needs ../shared)")
    return vorix.Tokenizer.from_json(str(path)), tokenizers.Tokenizer.from_file(str(path))


def indented_lines(limit=400):
    lines = (CORPUS / "code.py.txt").read_text(encoding="utf-8").split("\n")
    return [line for line in lines if line.startswith(" ")][:limit]


def texts():
    return EDGES + indented_lines()


def test_llama2_ids_match_on_every_road():
    ours, reference = llama2()
    sample = texts()
    want = [e.ids for e in reference.encode_batch(sample, add_special_tokens=True)]
    bare = [e.ids for e in reference.encode_batch(sample, add_special_tokens=False)]
    for text, ids, plain in zip(sample, want, bare):
        assert ours.encode(text).ids == ids, text
        assert ours.encode_with_offsets(text).ids == ids, text
        assert ours.count_tokens(text) == len(plain), text
    assert [e.ids for e in ours.encode_batch(sample)] == want
    assert ours.count_tokens_batch(sample) == [len(ids) for ids in bare]
    for first, second in zip(sample[::2], sample[1::2]):
        assert ours.encode_pair(first, second).ids == reference.encode(first, second).ids
    # One long indented block, and stretches between added tokens each marked on their own.
    block = "\n".join(indented_lines(2000))
    assert ours.encode(block).ids == reference.encode(block).ids
    for text in ["a<s> b", " <s>  x</s>", "<s>\tz", "</s></s>  y"]:
        assert ours.encode(text).ids == reference.encode(text).ids, text


def test_llama2_decode_gives_the_indented_text_back():
    ours, reference = llama2()
    for text in texts():
        ids = ours.encode(text, add_special_tokens=False).ids
        assert ours.decode(ids) == text
        assert ours.decode(ids) == reference.decode(ids)


def test_llama2_binary_file_keeps_the_marker_rule(tmp_path):
    ours, reference = llama2()
    path = tmp_path / "llama2.tkz"
    ours.save(str(path))
    loaded = vorix.Tokenizer.from_file(str(path))
    for text in texts():
        assert loaded.encode(text).ids == reference.encode(text).ids, text
    # A file written before the two rules were told apart stored the Metaspace kind (4) for
    # llama2 and still reads with that rule: no second marker before a leading space.
    data = bytearray(path.read_bytes())
    assert struct.unpack_from("<I", data, 16)[0] == 8
    struct.pack_into("<I", data, 16, 4)
    old = tmp_path / "old.tkz"
    old.write_bytes(bytes(data))
    before = vorix.Tokenizer.from_file(str(old))
    assert before.encode("  a").ids == ours.encode(" a").ids
    assert before.encode("a b").ids == ours.encode("a b").ids


def metaspace_file(tmp_path):
    """A BPE model under a Metaspace pre-tokenizer, no normalizer."""
    tokens = ["<unk>", MARKER, "a", "b", "\t", MARKER + "a", MARKER + "b", MARKER + "\t"]
    spec = {
        "version": "1.0", "truncation": None, "padding": None, "added_tokens": [],
        "normalizer": None, "post_processor": None, "decoder": None,
        "pre_tokenizer": {"type": "Metaspace", "replacement": MARKER,
                          "prepend_scheme": "always", "split": True},
        "model": {"type": "BPE", "dropout": None, "unk_token": "<unk>",
                  "continuing_subword_prefix": None, "end_of_word_suffix": None,
                  "fuse_unk": False, "byte_fallback": False, "ignore_merges": False,
                  "vocab": {t: i for i, t in enumerate(tokens)},
                  "merges": [[MARKER, "a"], [MARKER, "b"], [MARKER, "\t"]]},
    }
    path = tmp_path / "metaspace.json"
    path.write_text(json.dumps(spec))
    return path


def test_metaspace_pre_tokenizer_marks_only_unmarked_texts(tmp_path):
    tokenizers = pytest.importorskip("tokenizers")
    path = metaspace_file(tmp_path)
    ours = vorix.Tokenizer.from_json(str(path))
    reference = tokenizers.Tokenizer.from_file(str(path))
    for text in ["a", " a", "  a", "a b", " ab ", "ba  b"]:
        assert ours.encode(text).ids == reference.encode(text).ids, text
    # The one departure of this rule: no marker before a leading tab.
    assert reference.encode("\ta").tokens == [MARKER + "\t", "a"]
    assert ours.encode("\ta").ids == [4, 2]
    assert ours.encode("").ids == reference.encode("").ids == []
    assert ours.count_tokens("") == 0
