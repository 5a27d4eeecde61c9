"""Reference pieces for the hand-written scanner kinds, from the `tokenizers` package.

Each scanner kind is compared with the pre-tokenizer of the split pattern that selects it: the
pre-tokenizers of the shared tokenizer files (gpt2: Gpt2; llama3: Cl100k; qwen3:
Cl100kSingleDigit; gpt4o: O200k), a Digits step before the byte-level one for Gpt2SingleDigit,
and, for the letter-and-mark kinds, which no shared file uses, the nearest pattern of that family
(built below).
"""

import json
import os
import subprocess
from pathlib import Path

from tokenizers import Regex, Tokenizer
from tokenizers import pre_tokenizers as pt

SHARED = Path(os.environ.get("VORIX_SHARED_DIR", Path(__file__).resolve().parents[2] / "shared"))
TOKENIZERS = SHARED / "data" / "tokenizers"
CORPUS = SHARED / "data" / "corpus"

# Letters and marks, contractions first; a symbol class without marks.
LETTER_MARK_PATTERN = (
    r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?[\p{L}\p{M}]+|\p{N}{1,3}"
    r"| ?[^\s\p{L}\p{M}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+"
)
LETTER_MARK_SINGLE_DIGIT_PATTERN = LETTER_MARK_PATTERN.replace(r"\p{N}{1,3}", r"\p{N}")

KINDS = [
    "gpt2",
    "gpt2-single-digit",
    "cl100k",
    "cl100k-single-digit",
    "o200k",
    "letter-mark",
    "letter-mark-single-digit",
]


def _pre_tokenizer_from_json(pre_tokenizer: dict):
    """A pre-tokenizer exactly as a tokenizer.json describes it."""
    doc = {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": [],
        "normalizer": None,
        "pre_tokenizer": pre_tokenizer,
        "post_processor": None,
        "decoder": None,
        "model": {"type": "WordLevel", "vocab": {"[UNK]": 0}, "unk_token": "[UNK]"},
    }
    return Tokenizer.from_str(json.dumps(doc)).pre_tokenizer


def _file_pre_tokenizer(name: str) -> dict:
    with open(TOKENIZERS / f"{name}.json", encoding="utf-8") as f:
        return json.load(f)["pre_tokenizer"]


def _split_then_byte_level(pattern: str) -> dict:
    return {
        "type": "Sequence",
        "pretokenizers": [
            {"type": "Split", "pattern": {"Regex": pattern}, "behavior": "Isolated",
             "invert": False},
            {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True,
             "use_regex": False},
        ],
    }


def reference_description(kind: str) -> dict:
    if kind == "gpt2":
        return _file_pre_tokenizer("gpt2")
    if kind == "gpt2-single-digit":
        return {
            "type": "Sequence",
            "pretokenizers": [
                {"type": "Digits", "individual_digits": True},
                {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True,
                 "use_regex": True},
            ],
        }
    if kind == "cl100k":
        return _file_pre_tokenizer("llama3")
    if kind == "cl100k-single-digit":
        return _file_pre_tokenizer("qwen3")
    if kind == "o200k":
        return _file_pre_tokenizer("gpt4o")
    if kind == "letter-mark":
        return _split_then_byte_level(LETTER_MARK_PATTERN)
    if kind == "letter-mark-single-digit":
        return _split_then_byte_level(LETTER_MARK_SINGLE_DIGIT_PATTERN)
    raise ValueError(kind)


def reference_pre_tokenizer(kind: str):
    return _pre_tokenizer_from_json(reference_description(kind))


def reference_ends(pre_tokenizer, text: str) -> list[int]:
    """Byte offsets where the reference pieces end."""
    byte_at = [0]
    for ch in text:
        byte_at.append(byte_at[-1] + len(ch.encode("utf-8")))
    return [byte_at[end] for _, (_, end) in pre_tokenizer.pre_tokenize_str(text)]


def scanner_ends(cli: str, kind: str, texts: list[str]) -> list[list[int]]:
    """Byte offsets where the scanner's pieces end, for each text, from the piece printer."""
    records = bytearray()
    for text in texts:
        data = text.encode("utf-8")
        records += f"{len(data)}\n".encode() + data
    out = subprocess.run([cli, kind], input=bytes(records), capture_output=True, check=True)
    lines = out.stdout.decode().split("\n")
    return [[int(x) for x in line.split()] for line in lines[: len(texts)]]


def corpus_texts() -> list[tuple[str, str]]:
    """(name, text) of the comparison corpus: each UDHR translation, the English text and the
    Python code."""
    out = []
    with open(CORPUS / "udhr.jsonl", encoding="utf-8") as f:
        for line in f:
            rec = json.loads(line)
            out.append((f"udhr:{rec['code']}", rec["text"]))
    for name in ("english.txt", "code.py.txt"):
        out.append((name, (CORPUS / name).read_text(encoding="utf-8")))
    return out


def differing_regions(ref: list[int], got: list[int]) -> list[tuple[int, int]]:
    """Byte ranges [a, b) between boundaries both sides share, inside which they cut differently."""
    common = sorted(set(ref) & set(got) | {0})
    ref_set, got_set = set(ref), set(got)
    regions = []
    cuts = sorted((ref_set ^ got_set))
    import bisect

    for cut in cuts:
        i = bisect.bisect_left(common, cut)
        a, b = common[i - 1], common[i]
        if not regions or regions[-1] != (a, b):
            regions.append((a, b))
    return regions
