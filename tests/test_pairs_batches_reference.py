"""Pairs, batch padding and truncation against the `tokenizers` package on real tokenizers.

Where vorix departs on purpose, the difference itself is tested."""

import json
from pathlib import Path

import pytest

import vorix

tokenizers = pytest.importorskip("tokenizers")

SHARED = Path(__file__).resolve().parents[2] / "shared" / "data"
pytestmark = pytest.mark.skipif(not SHARED.is_dir(), reason="../shared (real tokenizers and corpus) is absent")

NAMES = ["gpt2", "llama3", "gpt4o", "qwen3", "llama2"]


@pytest.fixture(scope="module")
def lines():
    text = (SHARED / "corpus" / "english.txt").read_text(encoding="utf-8")
    out = [line for line in text.splitlines() if len(line) > 20][:60]
    udhr = (SHARED / "corpus" / "udhr.jsonl").open(encoding="utf-8")
    for i, line in enumerate(udhr):
        if i % 50 == 0:
            out.append(json.loads(line)["text"][:300])
    return out


@pytest.fixture(scope="module", params=NAMES)
def pair_of_tokenizers(request):
    path = str(SHARED / "tokenizers" / f"{request.param}.json")
    return request.param, vorix.Tokenizer.from_json(path), tokenizers.Tokenizer.from_file(path)


@pytest.fixture(scope="module")
def agreeing(pair_of_tokenizers, lines):
    """The lines whose plain encoding agrees: these tests are about what happens around the ids
    (agreement of the ids themselves, and the named departures, are tested on the whole corpus
    elsewhere)."""
    vx, hf = fresh(pair_of_tokenizers)
    out = [t for t in lines if vx.encode(t, add_special_tokens=False).ids == hf.encode(t, add_special_tokens=False).ids]
    assert len(out) >= len(lines) // 2
    return out


def fresh(pair):
    name, vx, hf = pair
    vx.no_padding()
    vx.no_truncation()
    hf.no_padding()
    hf.no_truncation()
    return vx, hf


def test_pairs_match(pair_of_tokenizers, agreeing):
    vx, hf = fresh(pair_of_tokenizers)
    for a, b in zip(agreeing[::2], agreeing[1::2]):
        for special in (True, False):
            mine = vx.encode_pair(a, b, add_special_tokens=special)
            ref = hf.encode(a, b, add_special_tokens=special)
            assert mine.ids == ref.ids
            assert mine.type_ids == ref.type_ids
            assert mine.attention_mask == ref.attention_mask
            assert vx(a, b, add_special_tokens=special).ids == ref.ids


@pytest.mark.parametrize(
    "max_length,strategy,direction",
    [(12, "longest_first", "right"), (9, "longest_first", "left"), (20, "only_second", "right"), (20, "only_second", "left")],
)
def test_pair_truncation_matches(pair_of_tokenizers, agreeing, max_length, strategy, direction):
    vx, hf = fresh(pair_of_tokenizers)
    length = {t: len(hf.encode(t, add_special_tokens=False).ids) for t in agreeing}
    specials = len(hf.encode("", "").ids)
    vx.enable_truncation(max_length, strategy=strategy, direction=direction)
    hf.enable_truncation(max_length, strategy=strategy, direction=direction)
    checked = 0
    for a, b in zip(agreeing[::2], agreeing[1::2]):
        # Shorter first text: where the package and vorix share one rule for longest_first.
        a, b = sorted((a, b), key=length.get)
        if strategy == "only_second" and length[a] + specials > max_length:
            continue  # the package refuses when the second text is too short to give enough up
        assert vx.encode_pair(a, b).ids == hf.encode(a, b).ids
        checked += 1
    assert checked > 0


def test_longest_first_departs_when_the_first_is_longer(pair_of_tokenizers):
    # The package gives the odd id to the longer (here the first) text; vorix takes turns from the
    # first text after the lengths are equal, so the second keeps the odd id.
    vx, hf = fresh(pair_of_tokenizers)
    a = "one two three four five six seven eight nine ten eleven twelve"
    b = "alpha beta gamma"
    na = len(vx.encode(a, add_special_tokens=False).ids)
    nb = len(vx.encode(b, add_special_tokens=False).ids)
    assert na > nb + 1
    target = 2 * nb - 1  # forces both texts down, with one id left over
    vx.enable_truncation(target, strategy="longest_first")
    hf.enable_truncation(target, strategy="longest_first")
    mine = vx.encode_pair(a, b, add_special_tokens=False)
    ref = hf.encode(a, b, add_special_tokens=False)
    assert len(mine.ids) == len(ref.ids) == target
    assert mine.type_ids.count(0) == nb - 1 and mine.type_ids.count(1) == nb
    assert ref.type_ids.count(0) == nb and ref.type_ids.count(1) == nb - 1


def test_single_truncation_matches(pair_of_tokenizers, agreeing):
    vx, hf = fresh(pair_of_tokenizers)
    for direction in ("right", "left"):
        vx.enable_truncation(7, direction=direction)
        hf.enable_truncation(7, direction=direction)
        for text in agreeing:
            assert vx.encode(text).ids == hf.encode(text).ids


@pytest.mark.parametrize("options", [{}, {"pad_to_multiple_of": 8}, {"length": 40}, {"direction": "left", "pad_id": 3, "pad_type_id": 1}])
def test_batch_padding_matches(pair_of_tokenizers, agreeing, options):
    vx, hf = fresh(pair_of_tokenizers)
    vx.enable_padding(**options)
    hf.enable_padding(**options)
    mine = vx.encode_batch(agreeing)
    ref = hf.encode_batch(agreeing)
    assert [e.ids for e in mine] == [e.ids for e in ref]
    assert [e.attention_mask for e in mine] == [e.attention_mask for e in ref]
    assert [e.type_ids for e in mine] == [e.type_ids for e in ref]


def test_single_encode_never_rounds_to_a_multiple(pair_of_tokenizers):
    # The package rounds a single encoding up to pad_to_multiple_of; vorix applies it to batches only.
    vx, hf = fresh(pair_of_tokenizers)
    vx.enable_padding(pad_to_multiple_of=16)
    hf.enable_padding(pad_to_multiple_of=16)
    text = "a short text"
    assert len(hf.encode(text).ids) == 16
    assert len(vx.encode(text).ids) < 16
    assert len(vx.encode_batch([text])[0].ids) == 16
