"""Pieces of 10,000 bytes and more on the backtracking encoder (gpt2, gpt4o, qwen3) are encoded on
several threads: their ids must be those of `tokenizers` and the same on one CPU as on all."""

import base64
import os
import random

import pytest

import vorix
from conftest import SHARED_TOKENIZERS

tokenizers = pytest.importorskip("tokenizers")


def load(name):
    path = SHARED_TOKENIZERS / f"{name}.json"
    if not path.exists():
        pytest.skip(f"{path} is absent (needs ../shared)")
    whole = tokenizers.Tokenizer.from_file(str(path))
    # The model alone on the raw bytes, as encode_bytes runs it: no split before the model.
    raw = tokenizers.Tokenizer.from_file(str(path))
    raw.pre_tokenizer = tokenizers.pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False)
    return vorix.Tokenizer.from_json(str(path)), whole, raw


def on_one_cpu(fn):
    cpus = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(cpus)})
    try:
        return fn()
    finally:
        os.sched_setaffinity(0, cpus)


def test_gpt2_run_of_a_is_the_tokenizers_ids():
    vx, hf, _ = load("gpt2")
    text = "a" * 50001
    ids = vx.encode(text, add_special_tokens=False).ids
    assert len(ids) == 12501
    assert ids == hf.encode(text, add_special_tokens=False).ids


rng = random.Random(24)
LONG_PIECES = {
    "run of a": "a" * 100_003,
    "run of =": "=" * 30_001,
    "run of spaces": " " * 30_001,
    "ab repeated": "ab" * 20_000,
}
RAW_TEXTS = {
    "base64": base64.b64encode(rng.randbytes(150_000)).decode(),
    "hex": rng.randbytes(50_000).hex(),
}


@pytest.mark.parametrize("name", ["gpt2", "gpt4o", "qwen3"])
def test_long_pieces_are_the_tokenizers_ids_on_any_cpu_count(name):
    vx, hf, raw = load(name)
    for label, text in LONG_PIECES.items():
        ids = vx.encode(text, add_special_tokens=False).ids
        assert ids == hf.encode(text, add_special_tokens=False).ids, label
        assert on_one_cpu(lambda: vx.encode(text, add_special_tokens=False).ids) == ids, label
    for label, text in RAW_TEXTS.items():
        ids = vx.encode_bytes(text.encode())
        assert ids == raw.encode(text, add_special_tokens=False).ids, label
        assert on_one_cpu(lambda: vx.encode_bytes(text.encode())) == ids, label
