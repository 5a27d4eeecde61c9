"""Custom split patterns (a tokenizer.json "Split" step without a byte-level step) against the
`tokenizers` package's own Split pre-tokenizer in "isolated" mode, on the shared corpus and on
small texts that hit the edges: text no pattern matches, empty matches, the look-aheads the
engine lacks, and a text of one character class on which every search fails.

The pieces come from the piece printer bench/pretokenize_pieces --regex, found through
VORIX_PIECES_CLI or in build/bench/.
"""

import os
import subprocess
from pathlib import Path

import pytest

import pretokenizer_reference as ref

ROOT = Path(__file__).resolve().parents[1]

GPT2 = r"'s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+"
CL100K = (r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}"
          r"| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+")
O200K = (r"[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+"
         r"(?i:'s|'t|'re|'ve|'m|'ll|'d)?|[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+"
         r"[\p{Ll}\p{Lm}\p{Lo}\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?|\p{N}{1,3}"
         r"| ?[^\s\p{L}\p{N}]+[\r\n/]*|\s*[\r\n]+|\s+(?!\S)|\s+")

# Realistic patterns, and patterns that leave gaps, match empty or use each look-ahead.
PATTERNS = {
    "gpt2": GPT2,
    "cl100k": CL100K,
    "o200k": O200K,
    "words-numbers-punct": r"\p{L}+|\p{N}+|[^\s\p{L}\p{N}]+",
    "spaces-only": r"\s+",
    "digits": r"\d+",
    "lookahead-in-middle": r"\s+(?!\S)|\p{L}+|\s+",
    "lookahead-space": r"\p{L}+|\s+(?!\s)|\p{N}",
    "lookahead-first": r"\s+(?!\S)| ?\p{L}+",
    "empty-matches": r"\p{L}*",
    "case-insensitive": r"(?i:the|and)|\p{L}+",
    "captures": r"(\p{L})(\p{L}*)|(\p{N}+)",
    # Assertions see the text before the position, as a search over the whole text does.
    "start-of-text": r"\A\s*\p{L}+|\p{L}+|\s+",
}

EDGE_TEXTS = [
    "",
    "hello world",
    "a  b",
    "a   b  ",
    "   ",
    " x",
    "x\u00a0\u00a0y\u3000z",
    "\u00e9t\u00e9 \u4e2d\u6587 \U0001f600\U0001f600 \u0663\u0664",
    "don't THE end\r\n\r\n  next\tline\n",
    "!!!???",
    "12345 678",
]


def _cli():
    default = ROOT / "build" / "bench" / "pretokenize_pieces"
    path = os.environ.get("VORIX_PIECES_CLI") or str(default)
    return path if Path(path).exists() else None


def regex_ends(cli: str, pattern: str, texts: list[str]) -> list[list[int]]:
    records = bytearray()
    for text in texts:
        data = text.encode("utf-8")
        records += f"{len(data)}\n".encode() + data
    out = subprocess.run([cli, "--regex", pattern], input=bytes(records), capture_output=True,
                         check=True)
    lines = out.stdout.decode().split("\n")
    return [[int(x) for x in line.split()] for line in lines[: len(texts)]]


def split_reference(pattern: str):
    return ref._pre_tokenizer_from_json(
        {"type": "Split", "pattern": {"Regex": pattern}, "behavior": "Isolated", "invert": False})


@pytest.fixture(scope="module")
def cli():
    path = _cli()
    if path is None:
        pytest.skip("the piece printer pretokenize_pieces is not built (build/bench/)")
    return path


def _compare(cli, pattern, named_texts):
    reference = split_reference(pattern)
    got = regex_ends(cli, pattern, [t for _, t in named_texts])
    bad = []
    for (name, text), ends in zip(named_texts, got):
        want = ref.reference_ends(reference, text)
        if ends != want:
            data = text.encode("utf-8")
            regions = ref.differing_regions(want, ends)
            bad.append(f"{name}: " + ", ".join(repr(data[a:b].decode("utf-8", "replace"))
                                                for a, b in regions[:5]))
    return bad


@pytest.mark.parametrize("name", PATTERNS)
def test_edge_texts(cli, name):
    bad = _compare(cli, PATTERNS[name], [(repr(t), t) for t in EDGE_TEXTS])
    assert not bad, "\n".join(bad)


@pytest.mark.parametrize("name", PATTERNS)
def test_corpus(cli, name):
    if not (ref.CORPUS / "udhr.jsonl").exists():
        pytest.skip(f"the shared corpus is absent ({ref.SHARED})")
    # Every eighth translation keeps the run short; the English text and the code go whole.
    texts = ref.corpus_texts()
    sample = [t for i, t in enumerate(texts) if i % 8 == 0 or not t[0].startswith("udhr:")]
    bad = _compare(cli, PATTERNS[name], sample)
    assert not bad, f"{len(bad)} texts differ:\n" + "\n".join(bad[:20])


def test_no_match_anywhere_is_one_piece(cli):
    # Every anchored search fails on this text; the pieces still cover it, found in linear time.
    text = "a" * 1_000_000
    assert regex_ends(cli, r"\p{L}+!", [text]) == [[len(text)]]
    assert regex_ends(cli, r"b|\p{L}+!", [text + "b"]) == [[len(text), len(text) + 1]]


# \s, \S, \d and \D keep their Unicode meaning inside brackets, negated ones and negated
# brackets included, as outside them.
CLASS_PATTERNS = [
    r"[^\S]+|\S+", r"[\S]+", r"[\S,]+", r"[^\s]+", r"[\s\d]+", r"[^\d\s]+", r"[\D]+", r"[^\D]+",
    r"\S+|\s+", r"\d+|\D+", r"[^\S\n]+|\S+|\n", r"[\d\S]+", r"[^\S\d]+", r"[^\S\r\n]+",
]

# Unicode spaces (U+0085, U+00A0, U+1680, U+2003, U+2028, U+202F, U+3000), characters that are
# not (U+200B, U+180E, U+FEFF, the information separators), Arabic-Indic, Devanagari and
# fullwidth digits.
CLASS_TEXTS = [
    "",
    "\t\x85",
    "a\u00a0b\u2003c\u3000d\x85e",
    "\u0663\u0664x\uff11\uff12 \u0967,",
    "12 ab\t\u200b\u2028\u2029x\u180e\ufeff",
    "x\x1c\x1d\x1e\x1fy\x0b\x0c\r\n",
    "\u202f\u205f\u1680a \u0660",
]


@pytest.mark.parametrize("pattern", CLASS_PATTERNS)
def test_unicode_classes_inside_and_outside_brackets(cli, pattern):
    bad = _compare(cli, pattern, [(repr(t), t) for t in CLASS_TEXTS])
    assert not bad, "\n".join(bad)


def test_space_and_non_space_split_every_code_point_alike(cli):
    # One text holding every code point once: \S spelled out inside a bracket leaves no gap.
    text = "".join(chr(c) for c in range(0x110000) if not 0xD800 <= c < 0xE000)
    for pattern in [r"[\S]+", r"[^\S]+|[\S]+", r"[\s]+|[^\s]+"]:
        assert not _compare(cli, pattern, [("every code point", text)]), pattern
