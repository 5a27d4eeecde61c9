"""Loads a tokenizer, encodes a sentence and decodes it back.

    .venv/bin/python tools/example.py [path/to/tokenizer.json]

Without an argument it takes GPT-2 from ../shared/data/tokenizers when that is present, else the
small tokenizer the tests use.
"""

import sys
from pathlib import Path

import vorix

ROOT = Path(__file__).resolve().parent.parent
CANDIDATES = [
    ROOT.parent / "shared" / "data" / "tokenizers" / "gpt2.json",
    ROOT / "tests" / "data" / "tiny_tokenizer.json",
]


def main() -> None:
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else next(p for p in CANDIDATES if p.exists())
    tokenizer = vorix.Tokenizer.from_json(str(path))
    text = "Hello world! vorix turns text into token ids and back."
    encoding = tokenizer.encode(text)
    print(f"tokenizer: {path.name} {tokenizer!r}")
    print(f"text:      {text}")
    print(f"ids:       {encoding.ids}")
    print(f"tokens:    {encoding.tokens}")
    print(f"count:     {tokenizer.count_tokens(text)}")
    print(f"decoded:   {tokenizer.decode(encoding.ids)}")


if __name__ == "__main__":
    main()
