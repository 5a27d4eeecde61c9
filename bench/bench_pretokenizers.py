#!/usr/bin/env python3
"""Pre-tokenizer throughput: the `tokenizers` package's pre-tokenizer of each scanner kind's split
pattern, timed from Python on the shared corpus, beside the hand-written scanners and an RE2 split
(the C++ benchmark bench_pretokenizers, run first when its path is given); then the same files'
patterns as a lone "Split" step, beside the C++ benchmark's kind 8 rows.

Usage: bench_pretokenizers.py [--cpp BUILD/bench/bench_pretokenizers] [--seconds S]

`pre_tokenize_str` returns Python strings and offsets for every piece, so its time includes
building them; the C++ figures only step over the pieces.
"""

import argparse
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))

import pretokenizer_reference as ref  # noqa: E402

NAMES = {
    "gpt2": "Gpt2",
    "gpt2-single-digit": "Gpt2SingleDigit",
    "cl100k": "Cl100k",
    "cl100k-single-digit": "Cl100kSingleDigit",
    "o200k": "O200k",
    "letter-mark": "LetterMark",
    "letter-mark-single-digit": "LetterMarkSingleDigit",
}

# The split patterns of the C++ benchmark's kind 8 rows.
CUSTOM_PATTERNS = {
    "gpt2": r"'s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+",
    "cl100k": r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}"
              r"| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+",
}


def corpora():
    texts = dict(ref.corpus_texts())
    udhr = "".join(t + "\n\n" for name, t in texts.items() if name.startswith("udhr:"))
    return [("english", texts["english.txt"]), ("code.py", texts["code.py.txt"]), ("udhr", udhr)]


def best_seconds(run, budget):
    best, spent, rounds = float("inf"), 0.0, 0
    while rounds < 3 or spent < budget:
        start = time.perf_counter()
        run()
        s = time.perf_counter() - start
        best, spent, rounds = min(best, s), spent + s, rounds + 1
    return best


def print_rows(label, pre, seconds):
    """One row per corpus: the pre-tokenizer's MB/s and piece count."""
    for name, text in corpora():
        size = len(text.encode("utf-8"))
        pieces = len(pre.pre_tokenize_str(text))
        s = best_seconds(lambda: pre.pre_tokenize_str(text), seconds)
        print(f"{label:22s} {name:8s} {size / 1e6:9.2f} {size / 1e6 / s:16.1f} {pieces:9d}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpp", help="path of the C++ benchmark bench_pretokenizers")
    parser.add_argument("--seconds", type=float, default=0.5)
    args = parser.parse_args()
    if args.cpp:
        subprocess.run([args.cpp, str(args.seconds)], check=True)
        print()
    print(f"{'kind':22s} {'corpus':8s} {'MB':>9s} {'tokenizers MB/s':>16s} {'pieces':>9s}")
    for kind in ref.KINDS:
        print_rows(NAMES[kind], ref.reference_pre_tokenizer(kind), args.seconds)
    # The kind 8 rows of the C++ benchmark: the same patterns as a "Split" step alone.
    print(f"\n{'kind 8 pattern':22s} {'corpus':8s} {'MB':>9s} {'tokenizers MB/s':>16s} "
          f"{'pieces':>9s}")
    for kind, pattern in CUSTOM_PATTERNS.items():
        pre = ref._pre_tokenizer_from_json(
            {"type": "Split", "pattern": {"Regex": pattern}, "behavior": "Isolated",
             "invert": False})
        print_rows(NAMES[kind], pre, args.seconds)


if __name__ == "__main__":
    main()
