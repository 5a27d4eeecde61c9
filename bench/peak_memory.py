"""Peak memory of `encode` and `count_tokens` on one-character texts.

    .venv/bin/python bench/peak_memory.py [--sizes-mb 10 100] [--tokenizers gpt2 llama3 ...]
                                          [--text a]

Each row runs in a fresh process, so that its peak resident set (`ru_maxrss`) is its own: the
process loads the tokenizer, builds the text, notes its peak so far, makes the one call, and
reports how far the peak rose. "B/byte" is that rise per input byte; "result MB" is the size of
the ids alone (4 bytes each), what any tokenizer must hold.
"""

from __future__ import annotations

import argparse
import json
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TOKENIZERS = ROOT.parent / "shared" / "data" / "tokenizers"
NAMES = ["gpt2", "llama2", "llama3", "gpt4o", "qwen3"]

CHILD = r"""
import json, resource, sys, time
import vorix
path, op, size, char = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
tokenizer = vorix.Tokenizer.from_json(path)
text = char * size
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
result = getattr(tokenizer, op)(text)
seconds = time.perf_counter() - start
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
count = result if isinstance(result, int) else len(result.ids)
print(json.dumps({"rise_kb": after - before, "ids": count, "seconds": seconds}))
"""


def run(path: Path, op: str, size: int, char: str) -> dict:
    out = subprocess.run(
        [sys.executable, "-c", CHILD, str(path), op, str(size), char],
        check=True,
        capture_output=True,
        text=True,
    )
    return json.loads(out.stdout)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes-mb", type=int, nargs="+", default=[10, 100])
    parser.add_argument("--tokenizers", nargs="+", default=NAMES)
    parser.add_argument("--text", default="a", help="the character the text repeats")
    args = parser.parse_args()
    print(f"{'tokenizer':<10}{'call':<14}{'MB in':>7}{'ids':>12}{'peak rise MB':>14}"
          f"{'B/byte':>8}{'result MB':>11}{'s':>8}")
    for name in args.tokenizers:
        path = TOKENIZERS / f"{name}.json"
        if not path.exists():
            print(f"{name}: {path} is absent", file=sys.stderr)
            continue
        for mb in args.sizes_mb:
            size = mb * 1_000_000
            for op in ("count_tokens", "encode"):
                r = run(path, op, size, args.text)
                rise = r["rise_kb"] * 1024
                print(f"{name:<10}{op:<14}{mb:>7}{r['ids']:>12,}{rise / 1e6:>14.0f}"
                      f"{rise / size:>8.1f}{r['ids'] * 4 / 1e6:>11.0f}{r['seconds']:>8.2f}")


if __name__ == "__main__":
    main()
