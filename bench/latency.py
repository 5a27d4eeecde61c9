"""Short-text latency: one call on a one-sentence text, vorix beside `tokenizers` and `tiktoken`.

    .venv/bin/python bench/latency.py [--tokenizer PATH] [--calls N]

tiktoken is built offline from the same tokenizer.json (byte-level vocabulary as mergeable ranks,
the GPT-2 split pattern): nothing is downloaded. Each row is the median over repetitions of
N calls, in microseconds per call; the ids of every peer are checked against vorix's first.
The "call overhead" rows show what the binding costs apart from the tokenizing itself.
"""

from __future__ import annotations

import argparse
import json
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
from bench import build_tiktoken  # noqa: E402

import vorix  # noqa: E402

SENTENCE = "The quick brown fox jumps over the lazy dog, and then it naps in the sun."
DEFAULT = ROOT.parent / "shared" / "data" / "tokenizers" / "gpt2.json"


def per_call_us(fn, calls: int, reps: int = 7) -> float:
    for _ in range(calls // 10):
        fn()
    times = []
    for _ in range(reps):
        t0 = time.perf_counter()
        for _ in range(calls):
            fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) / calls * 1e6


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--tokenizer", type=Path, default=DEFAULT)
    parser.add_argument("--calls", type=int, default=20000)
    args = parser.parse_args()
    if not args.tokenizer.exists():
        sys.exit(f"{args.tokenizer} is absent (needs ../shared or --tokenizer)")

    import tiktoken  # noqa: F401  (fail early when missing)
    import tokenizers

    vx = vorix.Tokenizer.from_json(str(args.tokenizer))
    hf = tokenizers.Tokenizer.from_file(str(args.tokenizer))
    tk = build_tiktoken("latency", json.loads(args.tokenizer.read_text()))

    ids = vx.encode(SENTENCE, add_special_tokens=False).ids
    assert hf.encode(SENTENCE, add_special_tokens=False).ids == ids, "tokenizers differs"
    if tk is not None:
        assert tk.encode_ordinary(SENTENCE) == ids, "tiktoken differs"

    n = args.calls
    rows = [
        ("encode -> Encoding", {
            "vorix": lambda: vx.encode(SENTENCE),
            "tokenizers": lambda: hf.encode(SENTENCE),
        }),
        ("encode -> ids list", {
            "vorix": lambda: vx.encode(SENTENCE).ids,
            "tokenizers": lambda: hf.encode(SENTENCE).ids,
            "tiktoken": (lambda: tk.encode(SENTENCE)) if tk else None,
            "tiktoken ordinary": (lambda: tk.encode_ordinary(SENTENCE)) if tk else None,
        }),
        ("count tokens", {
            "vorix": lambda: vx.count_tokens(SENTENCE),
            "tokenizers": lambda: len(hf.encode(SENTENCE, add_special_tokens=False)),
            "tiktoken": (lambda: len(tk.encode_ordinary(SENTENCE))) if tk else None,
        }),
        ("decode", {
            "vorix": lambda: vx.decode(ids),
            "tokenizers": lambda: hf.decode(ids),
            "tiktoken": (lambda: tk.decode(ids)) if tk else None,
        }),
        ("call overhead: encode('')", {
            "vorix": lambda: vx.encode(""),
            "tokenizers": lambda: hf.encode(""),
            "tiktoken": (lambda: tk.encode("")) if tk else None,
        }),
        ("call overhead: count_tokens('')", {
            "vorix": lambda: vx.count_tokens(""),
        }),
        ("call overhead: num_special_tokens_to_add()", {
            "vorix": lambda: vx.num_special_tokens_to_add(),
            "tokenizers": lambda: hf.num_special_tokens_to_add(False),
        }),
    ]
    print(f"tokenizer: {args.tokenizer.name}; text: {len(SENTENCE)} bytes, {len(ids)} tokens; "
          f"{n} calls a repetition; microseconds per call (lower is better)")
    print(f"{'row':45s} {'vorix':>8s} {'tokenizers':>11s} {'tiktoken':>9s} {'tiktoken ord.':>14s}")
    for name, fns in rows:
        cells = []
        for peer in ("vorix", "tokenizers", "tiktoken", "tiktoken ordinary"):
            fn = fns.get(peer)
            cells.append(f"{per_call_us(fn, n):.2f}" if fn else "-")
        print(f"{name:45s} {cells[0]:>8s} {cells[1]:>11s} {cells[2]:>9s} {cells[3]:>14s}")


if __name__ == "__main__":
    main()
