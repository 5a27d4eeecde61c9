"""A tokenizer whose tokenizer.json splits with custom patterns (kind 8), end to end against
the `tokenizers` package: a small BPE model trained here over "Split" steps without a byte-level
step, the ids of every encode road (single, long text on threads, batch, counts, offsets).
The texts are ASCII: the model is BPE over characters without byte fallback."""

import json

import pytest

import vorix

tokenizers = pytest.importorskip("tokenizers")

GPT2 = r"'s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+"

WORDS = ("the quick brown fox jumps over the lazy dog while 42 cats watch, don't they? "
         "Plain text  with   runs of\tspaces\nand lines; 12345 numbers & symbols!! ")
TEXTS = ["", "hello", "the  lazy dog  ", "  leading", "don't\n\n  stop 123", WORDS]


def _train(pre_tokenizer: dict, path):
    from tokenizers import Tokenizer, models, trainers

    tok = Tokenizer(models.BPE())
    doc = json.loads(tok.to_str())
    doc["pre_tokenizer"] = pre_tokenizer
    tok = Tokenizer.from_str(json.dumps(doc))
    alphabet = sorted(set(WORDS))
    trainer = trainers.BpeTrainer(vocab_size=120, initial_alphabet=alphabet, show_progress=False)
    tok.train_from_iterator([WORDS] * 20, trainer)
    tok.save(str(path))
    return tok


def _split(pattern):
    return {"type": "Split", "pattern": {"Regex": pattern}, "behavior": "Isolated",
            "invert": False}


@pytest.fixture(scope="module", params=["one-split", "two-splits", "gaps"])
def pair(request, tmp_path_factory):
    pre = {
        "one-split": _split(GPT2),
        "two-splits": {"type": "Sequence",
                       "pretokenizers": [_split(r"\p{N}"), _split(r" ?\p{L}+|\s+(?!\S)|\s+")]},
        # Only words match: everything between them is a piece of its own.
        "gaps": _split(r" ?\p{L}+"),
    }[request.param]
    path = tmp_path_factory.mktemp("regex") / "tokenizer.json"
    reference = _train(pre, path)
    return vorix.Tokenizer.from_json(str(path)), reference


def test_ids_of_every_road(pair):
    vx, hf = pair
    want = [hf.encode(t, add_special_tokens=False).ids for t in TEXTS]
    assert [vx.encode(t, add_special_tokens=False).ids for t in TEXTS] == want
    assert [e.ids for e in vx.encode_batch(TEXTS, False)] == want
    assert vx.count_tokens_batch(TEXTS) == [len(w) for w in want]
    assert [vx.count_tokens(t) for t in TEXTS] == [len(w) for w in want]
    for text, ids in zip(TEXTS, want):
        encoding = vx.encode_with_offsets(text, add_special_tokens=False)
        assert encoding.ids == ids
        data = text.encode()
        assert b"".join(data[a:b] for a, b in encoding.offsets) == data


def test_long_text_on_threads_gives_the_one_thread_ids(pair):
    # Single spaces between words: a cut before a space splits no piece of these patterns.
    vx, hf = pair
    text = " ".join(["the", "quick", "brown", "fox", "42", "don't"] * 3000)
    assert len(text) > 10_000
    assert vx.encode(text, add_special_tokens=False).ids == hf.encode(
        text, add_special_tokens=False).ids


def test_text_no_pattern_matches_is_not_lost(tmp_path):
    path = tmp_path / "spaces.json"
    hf = _train(_split(r"\s+"), path)
    vx = vorix.Tokenizer.from_json(str(path))
    assert vx.count_tokens("hello world") == len(hf.encode("hello world").ids) > 0
    assert vx.encode("hello world").ids == hf.encode("hello world").ids


def test_long_text_under_the_marker_normalizer_agrees_with_tokenizers(tmp_path):
    """llama2's file with a split step: its normalizer puts "▁" in front of the whole text only.
    A long text, shared among all cores, gives the ids of `tokenizers` on every road and decodes
    back to itself."""
    from pretokenizer_reference import CORPUS, TOKENIZERS

    source, corpus = TOKENIZERS / "llama2.json", CORPUS / "english.txt"
    if not (source.exists() and corpus.exists()):
        pytest.skip("needs ../shared")
    doc = json.loads(source.read_text(encoding="utf-8"))
    doc["pre_tokenizer"] = _split(GPT2)
    path = tmp_path / "llama2_split.json"
    path.write_text(json.dumps(doc), encoding="utf-8")
    vx, hf = vorix.Tokenizer.from_json(str(path)), tokenizers.Tokenizer.from_file(str(path))
    text = corpus.read_text(encoding="utf-8")[:200_000]
    want = hf.encode(text, add_special_tokens=False).ids
    assert vx.encode(text, add_special_tokens=False).ids == want
    assert vx.decode(want) == text
    assert vx.count_tokens(text) == len(want)
    assert [e.ids for e in vx.encode_batch(["x", text], False)][1] == want
    assert vx.count_tokens_batch(["x", text]) == [len(hf.encode("x", add_special_tokens=False).ids),
                                                  len(want)]
    assert vx.encode_pair(text, text, add_special_tokens=False).ids == want + want
