"""Decoding gives back the text: added tokens past the vocabulary, characters spread over
byte-fallback tokens."""

import json

import pytest

import vorix
from conftest import SHARED_TOKENIZERS

BYTE_LEVEL = ["gpt2", "llama3", "gpt4o", "qwen3"]


def shared_path(name):
    path = SHARED_TOKENIZERS / f"{name}.json"
    if not path.exists():
        pytest.skip(f"{path} is absent (needs ../shared)")
    return path


def both(name):
    """vorix and `tokenizers` on the same shared file, and its path."""
    tokenizers = pytest.importorskip("tokenizers")
    path = shared_path(name)
    return vorix.Tokenizer.from_json(str(path)), tokenizers.Tokenizer.from_file(str(path)), path


def added_tokens(path):
    return [(t["id"], t["content"]) for t in json.loads(path.read_text())["added_tokens"]]


@pytest.mark.parametrize("name", BYTE_LEVEL)
def test_texts_holding_added_tokens_round_trip(name):
    ours, reference, path = both(name)
    added = added_tokens(path)
    texts = [
        "".join(content for _, content in added),
        " x ".join(content for _, content in added) + " end",
        "<think>\nok</think> answer",
        f"{added[0][1]}Hello wörld 😀{added[-1][1]}\n",
    ]
    for text in texts:
        encoding = ours.encode(text, add_special_tokens=False)
        assert encoding.ids == reference.encode(text, add_special_tokens=False).ids
        assert ours.decode(encoding.ids) == text
        assert reference.decode(encoding.ids, skip_special_tokens=False) == text
        assert ours.decode_batch([encoding.ids]) == [text]
        assert ours.decode_bytes(encoding.ids) == text.encode()
    # With the post-processor's special tokens, mode 0 keeps them.
    ids = ours.encode("hi").ids
    assert ours.decode(ids) == reference.decode(ids, skip_special_tokens=False)


@pytest.mark.parametrize("name", BYTE_LEVEL)
def test_lookups_know_added_tokens(name):
    ours, reference, path = both(name)
    vocab = ours.get_vocab()
    for id_, content in added_tokens(path):
        assert ours.id_to_token(id_) == content == reference.id_to_token(id_)
        assert ours.token_to_id(content) == id_ == reference.token_to_id(content)
        assert vocab[content] == id_
        assert ours.encode(content, add_special_tokens=False).tokens == [content]
    # gpt4o's vocabulary skips 199998 and ends in two added tokens (199999, 200018): they are
    # read as added tokens only, so its vocabulary is 0 to 199997.
    expected = 199998 if name == "gpt4o" else reference.get_vocab_size(with_added_tokens=False)
    assert ours.vocab_size == expected


def test_vocab_size_and_unheld_ids_unchanged():
    ours = vorix.Tokenizer.from_json(str(shared_path("qwen3")))
    assert ours.vocab_size == 151643
    past = max(id_ for id_, _ in added_tokens(shared_path("qwen3"))) + 1
    assert ours.id_to_token(past) is None
    assert ours.decode([past]) == ""
    assert ours.encode("").tokens == []


def metaspace_with_added(tmp_path):
    """llama2 with "<think>" (32000) and a "<bos>" template token (32001), both past the vocab."""
    data = json.loads(shared_path("llama2").read_text())
    flags = {"single_word": False, "lstrip": False, "rstrip": False, "normalized": False}
    data["added_tokens"] += [
        {"id": 32000, "content": "<think>", "special": False, **flags},
        {"id": 32001, "content": "<bos>", "special": True, **flags},
    ]
    data["post_processor"] = {
        "type": "TemplateProcessing",
        "single": [{"SpecialToken": {"id": "<bos>", "type_id": 0}},
                   {"Sequence": {"id": "A", "type_id": 0}}],
        "pair": [],
        "special_tokens": {"<bos>": {"id": "<bos>", "ids": [32001], "tokens": ["<bos>"]}},
    }
    path = tmp_path / "llama2_added.json"
    path.write_text(json.dumps(data))
    return vorix.Tokenizer.from_json(str(path)), path


def test_joining_modes_keep_added_and_skip_special(tmp_path):
    tokenizers = pytest.importorskip("tokenizers")
    ours, path = metaspace_with_added(tmp_path)
    reference = tokenizers.Tokenizer.from_file(str(path))
    ids = ours.encode("a<think>b").ids
    assert ids == reference.encode("a<think>b").ids
    assert ids[0] == 32001 and 32000 in ids
    assert ours.decode(ids) == reference.decode(ids) == "a<think> b"
    assert ours.id_to_token(32001) == "<bos>"
    assert ours.encode("<think>", False).tokens == ["<think>"]


@pytest.mark.parametrize("text", ["١", "😀 ok", "\U0002a6a5", "\ue000\U000f0000", "a١b 😀😀"])
def test_byte_fallback_characters_decode(text):
    ours, reference, _ = both("llama2")
    ids = ours.encode(text).ids
    assert ids == reference.encode(text).ids
    assert ours.decode(ids) == text == reference.decode(ids)


def test_byte_fallback_broken_character_is_none():
    ours = vorix.Tokenizer.from_json(str(shared_path("llama2")))
    ids = ours.encode("١", add_special_tokens=False).ids
    assert len(ids) > 2  # the character went through byte-fallback tokens
    assert ours.decode(ids[:-1]) is None
    assert ours.decode_batch([ids, ids[:-1]]) == [ours.decode(ids), None]
