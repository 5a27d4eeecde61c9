"""Tokenizer.save and Tokenizer.from_file: every shared tokenizer reloads with the same ids,
counts, offsets and decoded text, saves the same bytes again, and file errors are VorixError."""
import json
import os
from pathlib import Path

import pytest

import vorix

from conftest import SHARED_TOKENIZERS, TINY

CORPUS = SHARED_TOKENIZERS.parent / "corpus"
SHARED_NAMES = ["gpt2", "llama2", "llama3", "gpt4o", "qwen3", "bert", "unigram_t5"]


def corpus_texts():
    """A slice of each corpus file: its first lines as short texts and as one longer block."""
    texts = []
    for name in ["english.txt", "code.py.txt"]:
        lines = (CORPUS / name).read_text(encoding="utf-8").splitlines(keepends=True)[:300]
        texts += lines[:150] + ["".join(lines)]
    with (CORPUS / "udhr.jsonl").open(encoding="utf-8") as f:
        texts += [json.loads(line)["text"] for line in f][:150]
    return texts


@pytest.mark.parametrize("name", SHARED_NAMES)
def test_shared_tokenizer_round_trip(name, tmp_path):
    path = SHARED_TOKENIZERS / f"{name}.json"
    if not path.exists():
        pytest.skip(f"{path} is absent (needs ../shared)")
    original = vorix.Tokenizer.from_json(str(path))
    first = tmp_path / "t.tkz"
    original.save(str(first))
    loaded = vorix.Tokenizer.from_file(str(first))
    assert loaded.vocab_size == original.vocab_size
    assert loaded.pad_token_id == original.pad_token_id
    texts = corpus_texts()
    # The corpus holds no added tokens, which the file does not keep.
    for text in texts:
        a, b = original.encode_with_offsets(text), loaded.encode_with_offsets(text)
        assert a.ids == b.ids
        assert a.offsets == b.offsets
        assert loaded.decode(b.ids) == original.decode(a.ids)
    assert loaded.count_tokens_batch(texts) == original.count_tokens_batch(texts)
    assert [e.ids for e in loaded.encode_batch(texts)] == [e.ids for e in original.encode_batch(texts)]
    second = tmp_path / "again.tkz"
    loaded.save(str(second))
    assert first.read_bytes() == second.read_bytes()


def test_settings_and_added_tokens_are_not_kept(tiny, tmp_path):
    tiny.enable_padding(length=20)
    tiny.enable_truncation(5)
    path = tmp_path / "tiny.tkz"
    tiny.save(str(path))
    loaded = vorix.Tokenizer.from_file(str(path))
    assert loaded.padding is None and loaded.truncation is None
    assert loaded.pad_token_id == tiny.pad_token_id
    assert loaded.num_special_tokens_to_add() == tiny.num_special_tokens_to_add()
    # "[CLS]" in the text is an added token for the tokenizer.json load, plain text after reload.
    fresh = vorix.Tokenizer.from_json(str(TINY))
    assert 1 in fresh.encode("x [CLS] y", add_special_tokens=False).ids
    assert 1 not in loaded.encode("x [CLS] y", add_special_tokens=False).ids


def test_save_over_the_loaded_file(tiny, tmp_path):
    path = tmp_path / "t.tkz"
    tiny.save(str(path))
    before = path.read_bytes()
    again = vorix.Tokenizer.from_file(str(path))
    again.save(str(path))
    assert path.read_bytes() == before
    assert os.listdir(tmp_path) == ["t.tkz"]


@pytest.mark.parametrize(
    "content, message",
    [
        (b"VORX", "Invalid data: file too small"),
        (b"NOPE" + bytes(84), "Invalid magic bytes (not a VORX file)"),
        (b"VORX" + (13).to_bytes(4, "little") + bytes(80), "Unsupported version: 13"),
    ],
)
def test_from_file_errors(tmp_path, content, message):
    path = tmp_path / "bad.tkz"
    path.write_bytes(content)
    with pytest.raises(vorix.VorixError) as err:
        vorix.Tokenizer.from_file(str(path))
    assert str(err.value) == message


def test_damaged_section_is_a_checksum_error(tiny, tmp_path):
    path = tmp_path / "t.tkz"
    tiny.save(str(path))
    data = bytearray(path.read_bytes())
    data[100] ^= 0xFF  # inside token_data
    path.write_bytes(bytes(data))
    with pytest.raises(vorix.VorixError, match="^Checksum mismatch in token_data$"):
        vorix.Tokenizer.from_file(str(path))


def test_path_errors(tiny, tmp_path):
    with pytest.raises(vorix.VorixError, match="^IO error: "):
        vorix.Tokenizer.from_file(str(tmp_path / "missing.tkz"))
    with pytest.raises(vorix.VorixError, match="^IO error: file name contained an unexpected NUL byte$"):
        vorix.Tokenizer.from_file(str(tmp_path) + "/a\0b")
    with pytest.raises(vorix.VorixError, match="^IO error: file name contained an unexpected NUL byte$"):
        tiny.save(str(tmp_path) + "/a\0b")
    with pytest.raises(vorix.VorixError, match="^IO error: "):
        tiny.save(str(tmp_path))  # a directory
    with pytest.raises(vorix.VorixError, match="^IO error: "):
        tiny.save(str(tmp_path / "no" / "t.tkz"))
    assert os.listdir(tmp_path) == []
    with pytest.raises(TypeError):
        vorix.Tokenizer.from_file(Path(tmp_path / "t.tkz"))
    with pytest.raises(TypeError):
        tiny.save(Path(tmp_path / "t.tkz"))


def test_method_docs():
    assert vorix.Tokenizer.from_file.__text_signature__ == "(path)"
    assert vorix.Tokenizer.save.__text_signature__ == "($self, path)"
    assert vorix.Tokenizer.from_file.__doc__ == "Load a tokenizer from a .tkz binary file."
    assert vorix.Tokenizer.save.__doc__ == "Save the tokenizer to a .tkz binary file."
