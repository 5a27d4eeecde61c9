"""Python threads sharing one tokenizer: throughput with 1, 2, 4 ... threads.

    .venv/bin/python bench/threads.py [--tokenizer PATH] [--threads 1,2,4,8] [--text-bytes N]

Each thread encodes its share of the same list of texts (paragraphs of english.txt, ~N bytes
each) with `encode`, and with `count_tokens`, on the one tokenizer object. vorix releases the
interpreter lock around the library call, so the speed-up shows how much of a call runs
outside it. `tokenizers` and tiktoken (built offline from the same file) run the same loop.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
from bench import build_tiktoken  # noqa: E402

import vorix  # noqa: E402

SHARED = ROOT.parent / "shared" / "data"


def texts_of(size: int) -> list[str]:
    corpus = (SHARED / "corpus" / "english.txt").read_text()
    texts, start = [], 0
    while start < len(corpus):
        end = corpus.find(" ", start + size)
        end = len(corpus) if end < 0 else end
        texts.append(corpus[start:end])
        start = end
    return texts


def run(fn, texts: list[str], threads: int, reps: int = 5) -> float:
    """Median wall time for `threads` threads to run fn over all texts, split evenly."""
    shares = [texts[i::threads] for i in range(threads)]

    def once() -> float:
        barrier = threading.Barrier(threads + 1)

        def work(share):
            barrier.wait()
            for t in share:
                fn(t)

        pool = [threading.Thread(target=work, args=(s,)) for s in shares]
        for p in pool:
            p.start()
        barrier.wait()
        t0 = time.perf_counter()
        for p in pool:
            p.join()
        return time.perf_counter() - t0

    once()
    return statistics.median(once() for _ in range(reps))


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--tokenizer", type=Path, default=SHARED / "tokenizers" / "gpt2.json")
    cpus = os.cpu_count() or 1
    parser.add_argument("--threads", default=",".join(str(n) for n in (1, 2, 4, 8) if n <= cpus))
    parser.add_argument("--text-bytes", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=4, help="passes over the corpus a run")
    args = parser.parse_args()
    if not args.tokenizer.exists():
        sys.exit(f"{args.tokenizer} is absent (needs ../shared or --tokenizer)")
    import tokenizers

    counts = [int(n) for n in args.threads.split(",")]
    texts = texts_of(args.text_bytes) * args.rounds
    mb = sum(len(t.encode()) for t in texts) / 1e6
    vx = vorix.Tokenizer.from_json(str(args.tokenizer))
    hf = tokenizers.Tokenizer.from_file(str(args.tokenizer))
    tk = build_tiktoken("threads", json.loads(args.tokenizer.read_text()))

    rows = {
        "vorix encode": lambda t: vx.encode(t, add_special_tokens=False),
        "vorix count_tokens": vx.count_tokens,
        "tokenizers encode": lambda t: hf.encode(t, add_special_tokens=False),
    }
    if tk is not None:
        rows["tiktoken encode_ordinary"] = tk.encode_ordinary

    print(f"{len(texts)} texts of ~{args.text_bytes} bytes ({mb:.2f} MB), {os.cpu_count()} CPUs; "
          "MB/s, speed-up over one thread in brackets")
    print(f"{'row':26s}" + "".join(f"{f'{n} thr':>18s}" for n in counts))
    for name, fn in rows.items():
        base = None
        cells = []
        for n in counts:
            rate = mb / run(fn, texts, n)
            base = base or rate
            cells.append(f"{rate:8.1f} ({rate / base:4.2f}x)")
        print(f"{name:26s}" + "".join(f"{c:>18s}" for c in cells))


if __name__ == "__main__":
    main()
