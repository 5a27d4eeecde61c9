"""Hostile texts through the Python API on every shared tokenizer that loads: each finishes,
agrees with itself (count, batch, decode) and, where short enough to ask, with `tokenizers`; the
ids of short texts and batches do not depend on the number of cores."""

import json
import os
import subprocess
import sys

import pytest

import vorix
from conftest import SHARED_TOKENIZERS

BIG = 1_000_000  # bytes, about
SHORT = 3_000  # bytes, under the long-text threshold: every road gives the one-thread ids
LONG_TEXT_THRESHOLD = 10_000

# name -> a text of about n bytes
HOSTILE = {
    "one character": lambda n: "a" * n,
    "spaces": lambda n: " " * n,
    "combining mark": lambda n: "e" + "\u0301" * (n // 2),
    "alternating scripts": lambda n: "a\u0416\u4e2d\u0627 " * (n // 9),
    "NUL bytes": lambda n: "\x00" * n,
    "no token (private use)": lambda n: "\ue000" * (n // 3),
    "line feeds": lambda n: "\n" * n,
    "digits": lambda n: "7" * n,
    "emoji with joiners": lambda n: "\U0001F469\u200d\U0001F4BB" * (n // 11),
}


# Where reading a "Precompiled" normalizer as NFKC shows, by design: the file's "Strip" step is
# not applied (a text of whitespace keeps its marker), NFKC composes a letter with its marks where the
# file's character map keeps them apart, and control characters are removed.
APPROXIMATION_SHOWS = {"spaces", "line feeds", "combining mark", "NUL bytes"}


def words(n):
    """Short words and single spaces, cut at exactly n bytes (ASCII)."""
    return ("lorem ipsum dolor sit amet, " * (n // 28 + 1))[:n]


# Texts at the long-text threshold and at the chunking sizes around it.
THRESHOLD = {f"words of {n} bytes": n for n in (LONG_TEXT_THRESHOLD - 1, LONG_TEXT_THRESHOLD,
                                                  LONG_TEXT_THRESHOLD + 1, 4 * LONG_TEXT_THRESHOLD + 3)}

PATHS = sorted(SHARED_TOKENIZERS.glob("*.json")) if SHARED_TOKENIZERS.is_dir() else []


def load(path):
    try:
        return vorix.Tokenizer.from_json(str(path))
    except vorix.VorixError as e:
        pytest.skip(f"{path.name} does not load in this build: {e}")


class Reference:
    """`tokenizers` on the same file, asked for what vorix should give."""

    def __init__(self, path):
        tokenizers = pytest.importorskip("tokenizers")
        self.tokenizer = tokenizers.Tokenizer.from_file(str(path))
        # vorix loads with padding and truncation off (bert.json turns both on).
        self.tokenizer.no_padding()
        self.tokenizer.no_truncation()
        spec = json.loads(path.read_text())
        # A "Precompiled" normalizer (with the steps beside it) is read as NFKC with control
        # cleaning and whitespace collapsing; see the README's list of what vorix does not do.
        self.approximated = "Precompiled" in json.dumps(spec.get("normalizer") or {})
        self.byte_fallback = bool((spec.get("model") or {}).get("byte_fallback"))

    def ids(self, text):
        return self.tokenizer.encode(text, add_special_tokens=False).ids

    def decode(self, ids):
        return self.tokenizer.decode(ids, skip_special_tokens=False)


@pytest.fixture(scope="module", params=PATHS or [None], ids=lambda p: p.name if p else "none")
def pair(request):
    path = request.param
    if path is None:
        pytest.skip(f"{SHARED_TOKENIZERS} is absent (needs ../shared)")
    return load(path), Reference(path)


@pytest.mark.parametrize("name", HOSTILE)
def test_hostile_text(pair, name):
    tok, reference = pair
    short, big = HOSTILE[name](SHORT), HOSTILE[name](BIG)
    expected = reference.ids(short)
    if not (reference.approximated and name in APPROXIMATION_SHOWS):
        assert tok.encode(short, add_special_tokens=False).ids == expected

    ids = tok.encode(big, add_special_tokens=False).ids
    assert tok.count_tokens(big) == len(ids)
    assert all(0 <= i < tok.vocab_size for i in ids[:1000] + ids[-1000:])
    # Where the reference gives the short text back, vorix gives the long one back.
    if reference.decode(expected) == short:
        assert tok.decode(ids) == big


@pytest.mark.parametrize("name", THRESHOLD)
def test_texts_at_the_long_text_threshold(pair, name):
    tok, reference = pair
    text = words(THRESHOLD[name])
    ids = tok.encode(text, add_special_tokens=False).ids
    assert tok.count_tokens(text) == len(ids)
    assert tok.count_tokens_batch([text, text[:-1]]) == [len(ids), tok.count_tokens(text[:-1])]
    if len(text) < LONG_TEXT_THRESHOLD:
        assert ids == reference.ids(text)
    if reference.decode(ids[:50]) == tok.decode(ids[:50]):
        assert tok.decode(ids) == reference.decode(ids)


def test_lone_surrogates_are_refused_on_every_text_road(pair):
    tok, _ = pair
    bad = "ok \ud800 x"
    roads = [
        lambda: tok.encode(bad),
        lambda: tok.encode_with_offsets(bad),
        lambda: tok.encode_pair("a", bad),
        lambda: tok.count_tokens(bad),
        lambda: tok.encode_batch(["fine", bad]),
        lambda: tok.count_tokens_batch(["fine", bad]),
        lambda: tok(bad),
    ]
    for road in roads:
        with pytest.raises(UnicodeEncodeError):
            road()
    assert tok.encode("fine").ids  # and the tokenizer goes on working


ONE_CORE = """
import json, os, sys
os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
import vorix
texts = json.loads(sys.stdin.read())
for path in sys.argv[1:]:
    tok = vorix.Tokenizer.from_json(path)
    print(json.dumps([e.ids for e in tok.encode_batch(texts)]))
"""


def test_short_texts_and_batches_give_the_same_ids_on_one_core():
    if not PATHS:
        pytest.skip(f"{SHARED_TOKENIZERS} is absent (needs ../shared)")
    if len(os.sched_getaffinity(0)) < 2:
        pytest.skip("one core only: nothing to compare")
    loaded = []
    for path in PATHS:
        try:
            loaded.append((path, vorix.Tokenizer.from_json(str(path))))
        except vorix.VorixError:
            continue
    texts = [make(LONG_TEXT_THRESHOLD // 4) for make in HOSTILE.values()] * 8
    texts.append(words(LONG_TEXT_THRESHOLD - 1))
    run = subprocess.run([sys.executable, "-c", ONE_CORE, *(str(p) for p, _ in loaded)],
                         input=json.dumps(texts), capture_output=True, text=True, timeout=600,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert run.returncode == 0, run.stderr
    for (path, tok), line in zip(loaded, run.stdout.splitlines(), strict=True):
        assert json.loads(line) == [e.ids for e in tok.encode_batch(texts)], path.name
