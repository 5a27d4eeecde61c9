#!/usr/bin/env python3
"""Dumps what the Hugging Face `tokenizers` package makes of the shared corpus, per line: the
pieces its own normalizer and pre-tokenizer produce with the ids its model gives each piece, and
the ids of the whole line. The C++ conformance test (library/tests/hf_conformance_test.cpp)
loads the same tokenizer.json files with from_json and compares.

Output: one file per tokenizer and corpus, OUT/<tokenizer>.<corpus>.txt, made of
    L <line number>
    T <the line's bytes in hex>
    E <ids of the whole line, comma separated>
    P <piece bytes in hex> <ids, comma separated>      (one per piece)
"""
import argparse
import json
import os
import sys

import tokenizers

TOKENIZERS = ["gpt2", "llama3", "gpt4o", "qwen3", "llama2", "unigram_t5", "bert"]
CORPORA = {"udhr": "udhr.jsonl", "english": "english.txt", "code": "code.py.txt"}


def byte_level_decoder():
    printable = list(range(0x21, 0x7F)) + list(range(0xA1, 0xAD)) + list(range(0xAE, 0x100))
    table = {chr(b): b for b in printable}
    k = 0
    for b in range(256):
        if b not in printable:
            table[chr(0x100 + k)] = b
            k += 1
    return table


BYTE_LEVEL = byte_level_decoder()


def has_byte_level(pre):
    if pre is None:
        return False
    if pre.get("type") == "ByteLevel":
        return True
    return any(p.get("type") == "ByteLevel" for p in pre.get("pretokenizers") or [])


def corpus_lines(path, name):
    with open(path, encoding="utf-8") as f:
        if name == "udhr":
            return [json.loads(line)["text"] for line in f if line.strip()]
        return f.read().splitlines(keepends=True)


def sample(lines, max_lines):
    if max_lines <= 0 or len(lines) <= max_lines:
        return list(enumerate(lines))
    step = len(lines) / max_lines
    return [(int(i * step), lines[int(i * step)]) for i in range(max_lines)]


def dump(tok_name, tok_path, corpus_name, lines, out_path):
    tok = tokenizers.Tokenizer.from_file(tok_path)
    # vorix loads with padding and truncation off (bert.json sets both).
    tok.no_padding()
    tok.no_truncation()
    config = json.load(open(tok_path, encoding="utf-8"))
    byte_level = has_byte_level(config.get("pre_tokenizer"))
    model = tok.model
    cache = {}
    with open(out_path, "w", encoding="ascii") as out:
        for number, line in lines:
            out.write(f"L {number}\n")
            out.write(f"T {line.encode('utf-8').hex()}\n")
            ids = tok.encode(line, add_special_tokens=False).ids
            out.write("E " + ",".join(map(str, ids)) + "\n")
            text = tok.normalizer.normalize_str(line) if tok.normalizer else line
            if tok.pre_tokenizer:
                pieces = [p for p, _ in tok.pre_tokenizer.pre_tokenize_str(text)]
            else:
                pieces = [text]
            for piece in pieces:
                got = cache.get(piece)
                if got is None:
                    got = ",".join(str(t.id) for t in model.tokenize(piece))
                    cache[piece] = got
                raw = bytes(BYTE_LEVEL[c] for c in piece) if byte_level else piece.encode("utf-8")
                out.write(f"P {raw.hex()} {got}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--data", default=os.path.join(os.path.dirname(__file__), "..", "..", "shared", "data"))
    parser.add_argument("--max-lines", type=int, default=0, help="lines per corpus, evenly spread; 0: all")
    parser.add_argument("--tokenizers", nargs="*", default=TOKENIZERS)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for corpus_name, file_name in CORPORA.items():
        lines = sample(corpus_lines(os.path.join(args.data, "corpus", file_name), corpus_name), args.max_lines)
        for tok_name in args.tokenizers:
            tok_path = os.path.join(args.data, "tokenizers", tok_name + ".json")
            dump(tok_name, tok_path, corpus_name, lines, os.path.join(args.out, f"{tok_name}.{corpus_name}.txt"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
