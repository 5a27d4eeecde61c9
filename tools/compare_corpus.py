"""Compares vorix's ids with those of the `tokenizers` package on every line of the shared corpus
(english, code, udhr) and prints, per tokenizer and corpus, how many lines differ, with the first
few differences. The counts are the deliberate departures the README names; a change that moves
them changed ids.

    .venv/bin/python tools/compare_corpus.py gpt2 llama3 ...
    (no names: every tokenizer in ../shared/data/tokenizers)
"""

import json
import sys
from pathlib import Path

import tokenizers
import vorix

SHARED = Path(__file__).resolve().parent.parent.parent / "shared" / "data"
CORPORA = ("english.txt", "code.py.txt", "udhr.jsonl")


def lines_of(corpus: str) -> list[str]:
    path = SHARED / "corpus" / corpus
    if corpus.endswith(".jsonl"):
        out: list[str] = []
        with path.open(encoding="utf-8") as f:
            for line in f:
                out += [x for x in json.loads(line).get("text", "").split("\n") if x]
        return out
    return [line for line in path.read_text(encoding="utf-8").split("\n") if line]


def compare(name: str, shown: int = 2) -> dict[str, int]:
    """Lines that differ per corpus, printing the first `shown` of each."""
    path = str(SHARED / "tokenizers" / f"{name}.json")
    ours = vorix.Tokenizer.from_json(path)
    theirs = tokenizers.Tokenizer.from_file(path)
    theirs.no_padding()
    theirs.no_truncation()
    counts: dict[str, int] = {}
    for corpus in CORPORA:
        lines = lines_of(corpus)
        differing = 0
        for line in lines:
            a = ours.encode(line, add_special_tokens=False).ids
            b = theirs.encode(line, add_special_tokens=False).ids
            if a == b:
                continue
            differing += 1
            if differing <= shown:
                at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
                print(f"  {name}/{corpus}: {line[:60]!r}")
                print(f"    vorix      {[ours.id_to_token(t) for t in a[max(0, at - 2):at + 4]]}")
                print(f"    tokenizers {[theirs.id_to_token(t) for t in b[max(0, at - 2):at + 4]]}")
        if shown:
            print(f"{name} {corpus}: {differing} of {len(lines)} lines differ", flush=True)
        counts[corpus] = differing
    return counts


def main() -> None:
    if not SHARED.is_dir():
        sys.exit(f"no shared data at {SHARED}")
    names = sys.argv[1:] or sorted(p.stem for p in (SHARED / "tokenizers").glob("*.json"))
    for name in names:
        compare(name)


if __name__ == "__main__":
    main()
