#!/usr/bin/env python3
"""Load time of each shared tokenizer: tokenizers.Tokenizer.from_file of its tokenizer.json beside
vorix.Tokenizer.from_json of the same file and vorix.Tokenizer.from_file of the .tkz that vorix
saves from it (when the module is installed). Best and median of a few loads, in ms, and the
ratio of the best tokenizers load to the best .tkz load. The C++ side alone:
build/bench/bench_from_json and build/bench/bench_from_file."""
import argparse
import os
import statistics
import tempfile
import time

import tokenizers

try:
    import vorix
except ImportError:
    vorix = None

NAMES = ["gpt2", "llama2", "llama3", "gpt4o", "qwen3", "bert", "unigram_t5"]


def timed(load, path, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        load(path)
        times.append((time.perf_counter() - start) * 1e3)
    return min(times), statistics.median(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=9, help="loads of each file by each loader (default 9)")
    ap.add_argument("names", nargs="*", choices=NAMES, metavar="name",
                    help=f"tokenizers of ../shared to load (default: all of {', '.join(NAMES)})")
    args = ap.parse_args()
    if args.rounds < 1:
        ap.error("--rounds must be at least 1")
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data", "tokenizers")
    loaders = [("tokenizers", tokenizers.Tokenizer.from_file)]
    if vorix is not None:
        loaders.append(("vorix", vorix.Tokenizer.from_json))
        loaders.append(("vorix .tkz", vorix.Tokenizer.from_file))
    print(f"{'file':10} " + " ".join(f"{name + ' best':>16} {name + ' median':>18}" for name, _ in loaders)
          + ("   tokenizers/.tkz" if vorix is not None else ""))
    with tempfile.TemporaryDirectory() as tmp:
        for name in args.names or NAMES:
            path = os.path.join(data, name + ".json")
            tkz = os.path.join(tmp, name + ".tkz")
            if vorix is not None:
                vorix.Tokenizer.from_json(path).save(tkz)
            cells = []
            bests = []
            for loader_name, load in loaders:
                best, median = timed(load, tkz if loader_name == "vorix .tkz" else path, args.rounds)
                bests.append(best)
                cells.append(f"{best:16.1f} {median:18.1f}")
            ratio = f"   {bests[0] / bests[-1]:15.1f}x" if vorix is not None else ""
            print(f"{name:10} " + " ".join(cells) + ratio)


if __name__ == "__main__":
    main()
