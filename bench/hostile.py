"""Hostile texts at two sizes: time and peak memory of `encode` and `count_tokens` grow with the
length, not faster.

    .venv/bin/python bench/hostile.py [--mb 1] [--tokenizers gpt2,llama3] [--texts spaces,...]

For each shared tokenizer that loads and each text of tests/test_hostile_texts.py, encodes a text
of N MB and one of 10 N MB, each in a fresh process so that its peak memory (max RSS, less the
process's RSS after loading) is its own, and prints the times, the 10x/1x time ratio (about 10
when linear) and the extra peak memory per input byte.
"""

from __future__ import annotations

import argparse
import json
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))
from test_hostile_texts import HOSTILE  # noqa: E402

SHARED = ROOT.parent / "shared" / "data" / "tokenizers"

CHILD = """
import json, resource, sys, time
sys.path.insert(0, sys.argv[4])
from test_hostile_texts import HOSTILE
import vorix
tok = vorix.Tokenizer.from_json(sys.argv[1])
text = HOSTILE[sys.argv[2]](int(sys.argv[3]))
rss = lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
before = rss()
t0 = time.perf_counter(); n = len(tok.encode(text, add_special_tokens=False).ids)
t1 = time.perf_counter(); tok.count_tokens(text); t2 = time.perf_counter()
print(json.dumps({"bytes": len(text.encode()), "ids": n, "encode": t1 - t0, "count": t2 - t1,
                  "peak": rss() - before}))
"""


def measure(path: Path, name: str, size: int) -> dict:
    out = subprocess.run([sys.executable, "-c", CHILD, str(path), name, str(size),
                          str(ROOT / "tests")], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=1.0)
    ap.add_argument("--tokenizers", default="")
    ap.add_argument("--texts", default="")
    args = ap.parse_args()
    size = int(args.mb * 1_000_000)
    paths = sorted(SHARED.glob("*.json"))
    if args.tokenizers:
        paths = [p for p in paths if p.stem in args.tokenizers.split(",")]
    names = [n for n in HOSTILE if not args.texts or n in args.texts.split(",")]
    print(f"{'tokenizer':<12} {'text':<24} {'encode 1x':>10} {'10x':>9} {'ratio':>6} "
          f"{'count 1x':>9} {'10x':>9} {'ratio':>6} {'peak B/byte 10x':>16}")
    for path in paths:
        for name in names:
            try:
                small, big = measure(path, name, size), measure(path, name, 10 * size)
            except subprocess.CalledProcessError as e:
                print(f"{path.stem:<12} {name:<24} did not run: {e.stderr.strip().splitlines()[-1]}")
                break
            print(f"{path.stem:<12} {name:<24} {small['encode']:>9.3f}s {big['encode']:>8.3f}s "
                  f"{big['encode'] / small['encode']:>6.1f} {small['count']:>8.3f}s "
                  f"{big['count']:>8.3f}s {big['count'] / small['count']:>6.1f} "
                  f"{big['peak'] / big['bytes']:>16.1f}")


if __name__ == "__main__":
    main()
