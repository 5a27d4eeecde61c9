"""Decoding gives back the text's own spaces. A SentencePiece-style file whose encoding puts a
marker in front of the text drops that one leading space when decoding; a file that only replaces
spaces with the marker keeps every space, so ids decoded one at a time keep their word breaks.
Each form is a small tokenizer built here and checked against `tokenizers`."""

import json

import pytest

import vorix
from conftest import SHARED_TOKENIZERS

CORPUS = SHARED_TOKENIZERS.parent / "corpus"

MARK = "\u2581"
LETTERS = "abcdefghijklmnopqrstuvwxyzT"
MERGES = [("h", "e"), (MARK, "t"), (MARK + "t", "he"), ("o", "w"), (MARK, "q"), ("b", "r")]

REPLACE_SPACES = {"type": "Replace", "pattern": {"String": " "}, "content": MARK}
PREPEND = {"type": "Prepend", "prepend": MARK}
METASPACE = {"type": "Metaspace", "replacement": MARK, "prepend_scheme": "always", "split": True}
PIECE_DECODER = {
    "type": "Sequence",
    "decoders": [
        {"type": "Replace", "pattern": {"String": MARK}, "content": " "},
        {"type": "ByteFallback"},
        {"type": "Fuse"},
    ],
}
STRIPPING_DECODER = {
    "type": "Sequence",
    "decoders": PIECE_DECODER["decoders"] + [{"type": "Strip", "content": " ", "start": 1,
                                               "stop": 0}],
}


def tokenizer_file(model, normalizer, pre_tokenizer, decoder):
    return {"version": "1.0", "truncation": None, "padding": None, "added_tokens": [],
            "normalizer": normalizer, "pre_tokenizer": pre_tokenizer, "post_processor": None,
            "decoder": decoder, "model": model}


def bpe_file(normalizer, pre_tokenizer, decoder):
    vocab = {"<unk>": 0, "<s>": 1, "</s>": 2}
    for b in range(256):
        vocab[f"<0x{b:02X}>"] = len(vocab)
    # As SentencePiece conversions lay it out: merged tokens first, single characters last.
    for left, right in MERGES:
        vocab[left + right] = len(vocab)
    for c in MARK + LETTERS:
        vocab[c] = len(vocab)
    model = {"type": "BPE", "vocab": vocab, "merges": [f"{a} {b}" for a, b in MERGES],
             "unk_token": "<unk>", "byte_fallback": True, "fuse_unk": True, "dropout": None,
             "continuing_subword_prefix": None, "end_of_word_suffix": None, "ignore_merges": False}
    return tokenizer_file(model, normalizer, pre_tokenizer, decoder)


def unigram_file(normalizer, pre_tokenizer, decoder):
    vocab = [["<unk>", 0.0], [MARK, -2.0]]
    vocab += [[c, -3.0 - i / 10] for i, c in enumerate(LETTERS)]
    vocab += [[MARK + "the", -1.0], [MARK + "quick", -1.5], ["ow", -2.5]]
    model = {"type": "Unigram", "unk_id": 0, "vocab": vocab, "byte_fallback": False}
    return tokenizer_file(model, normalizer, pre_tokenizer, decoder)


# name -> (file, whether its encoding puts a marker in front of the text)
FORMS = {
    # Gemma-style: spaces replaced, nothing prepended, no Strip in the decoder.
    "bpe_replace_only": (bpe_file(REPLACE_SPACES, None, PIECE_DECODER), False),
    # llama2-style: the marker prepended by a normalizer, stripped again by the decoder.
    "bpe_prepend_replace": (
        bpe_file({"type": "Sequence", "normalizers": [PREPEND, REPLACE_SPACES]}, None,
                 STRIPPING_DECODER), True),
    # Mistral-style: a Metaspace pre-tokenizer, the decoder of the llama2 form.
    "bpe_metaspace": (bpe_file(None, {**METASPACE, "prepend_scheme": "first", "split": False},
                               STRIPPING_DECODER), True),
    "unigram_metaspace": (unigram_file(None, METASPACE, METASPACE), True),
    "unigram_replace_only": (unigram_file(REPLACE_SPACES, None, PIECE_DECODER), False),
}

TEXTS = ["", " ", "  x", "x", "the quick brown fox", "The quick brown fox jumps",
         " indented", "    four", "a  b ", "the\tquick"]
BYTE_FALLBACK_TEXTS = [" 🤗", "h\u00e9llo w\u00f6rld", "  \u0661 x"]


@pytest.fixture(params=sorted(FORMS))
def form(request, tmp_path):
    tokenizers = pytest.importorskip("tokenizers")
    data, marks = FORMS[request.param]
    path = tmp_path / f"{request.param}.json"
    path.write_text(json.dumps(data))
    return (vorix.Tokenizer.from_json(str(path)), tokenizers.Tokenizer.from_file(str(path)),
            marks, request.param)


def ids_of(reference, text):
    return reference.encode(text, add_special_tokens=False).ids


def every_space_back(ours, ids, text):
    """A form that only replaces spaces gives the text back, unless a character was unknown;
    decode_bytes gives the tokens' own bytes, the markers as they are."""
    if 0 in ids:
        return
    assert ours.decode(ids) == text
    assert ours.decode_bytes(ids).decode().replace(MARK, " ") == text


def encodes_and_decodes_alike(ours, reference, marks, text):
    """Our ids and their decoding are the package's; returns the ids."""
    ids = ids_of(reference, text)
    assert ours.encode(text, add_special_tokens=False).ids == ids, text
    assert ours.decode(ids) == reference.decode(ids), text
    if not marks:
        every_space_back(ours, ids, text)
    return ids


def test_whole_and_one_id_at_a_time(form):
    ours, reference, marks, _ = form
    for text in TEXTS:
        ids = encodes_and_decodes_alike(ours, reference, marks, text)
        streamed = [ours.decode([i]) for i in ids]
        assert "".join(streamed) == "".join(reference.decode([i]) for i in ids), text
    assert ours.decode_batch([ids_of(reference, t) for t in TEXTS]) == reference.decode_batch(
        [ids_of(reference, t) for t in TEXTS])


def test_byte_fallback_characters(form):
    ours, reference, marks, name = form
    if name.startswith("unigram"):
        pytest.skip("the Unigram fixtures have no byte pieces")
    for text in BYTE_FALLBACK_TEXTS:
        encodes_and_decodes_alike(ours, reference, marks, text)


def test_saved_file_decodes_alike(form, tmp_path):
    ours, _, _, name = form
    path = tmp_path / f"{name}.tkz"
    ours.save(str(path))
    loaded = vorix.Tokenizer.from_file(str(path))
    for text in TEXTS:
        ids = ours.encode(text, add_special_tokens=False).ids
        assert loaded.encode(text, add_special_tokens=False).ids == ids, text
        assert loaded.decode(ids) == ours.decode(ids), text
        assert [loaded.decode([i]) for i in ids] == [ours.decode([i]) for i in ids], text


def test_llama2_vocabulary_with_spaces_only_replaced(tmp_path):
    """llama2's vocabulary in the Gemma form: indented corpus lines keep their spaces, whole and
    one id at a time, as in `tokenizers`; llama2's own file still drops only the marker it
    prepends."""
    tokenizers = pytest.importorskip("tokenizers")
    path = SHARED_TOKENIZERS / "llama2.json"
    if not path.exists():
        pytest.skip(f"{path} is absent (needs ../shared)")
    data = json.loads(path.read_text())
    data.update(normalizer=REPLACE_SPACES, decoder=PIECE_DECODER, post_processor=None)
    gemma_like = tmp_path / "gemma_like.json"
    gemma_like.write_text(json.dumps(data))
    lines = (CORPUS / "code.py.txt").read_text(encoding="utf-8").split("\n")
    indented = [line for line in lines if line.startswith(" ")][:300]
    pairs = [(gemma_like, True), (path, False)]
    for file, replace_only in pairs:
        ours = vorix.Tokenizer.from_json(str(file))
        reference = tokenizers.Tokenizer.from_file(str(file))
        for text in indented:
            ids = reference.encode(text, add_special_tokens=False).ids
            assert ours.encode(text, add_special_tokens=False).ids == ids, text
            assert ours.decode(ids) == reference.decode(ids), text
            assert ours.decode(ids) == text
            if replace_only:
                assert "".join(ours.decode([i]) or "" for i in ids) == text, text
