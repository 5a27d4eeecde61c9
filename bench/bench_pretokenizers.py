#!/usr/bin/env python3
"""Pre-tokenizer throughput: the `tokenizers` package's pre-tokenizer of each scanner kind's split
pattern, timed from Python on the shared corpus, beside the hand-written scanners and an RE2 split
(the C++ benchmark bench_pretokenizers, run first when its path is given).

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
        pre = ref.reference_pre_tokenizer(kind)
        for name, text in corpora():
            size = len(text.encode("utf-8"))
            pieces = len(pre.pre_tokenize_str(text))
            s = best_seconds(lambda: pre.pre_tokenize_str(text), args.seconds)
            print(f"{NAMES[kind]:22s} {name:8s} {size / 1e6:9.2f} {size / 1e6 / s:16.1f} "
                  f"{pieces:9d}")


if __name__ == "__main__":
    main()
