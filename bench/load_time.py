#!/usr/bin/env python3
"""Load time of each shared tokenizer.json: tokenizers.Tokenizer.from_file beside
vorix.Tokenizer.from_json (when the module is installed). Best and median of a few loads, in ms.
The C++ side alone: build/bench/bench_from_json."""
import os
import statistics
import sys
import time

import tokenizers

try:
    import vorix
except ImportError:
    vorix = None

NAMES = ["gpt2", "llama2", "llama3", "gpt4o", "qwen3"]


def timed(load, path, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        load(path)
        times.append((time.perf_counter() - start) * 1e3)
    return min(times), statistics.median(times)


def main():
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data", "tokenizers")
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    loaders = [("tokenizers", tokenizers.Tokenizer.from_file)]
    if vorix is not None:
        loaders.append(("vorix", vorix.Tokenizer.from_json))
    print(f"{'file':8} " + " ".join(f"{name + ' best':>16} {name + ' median':>18}" for name, _ in loaders))
    for name in NAMES:
        path = os.path.join(data, name + ".json")
        cells = []
        for _, load in loaders:
            best, median = timed(load, path, rounds)
            cells.append(f"{best:16.1f} {median:18.1f}")
        print(f"{name:8} " + " ".join(cells))


if __name__ == "__main__":
    main()
