#!/usr/bin/env python3
"""Writes the seed files of the binary tokenizer file fuzzer into library/fuzz/corpus: the tiny
test tokenizer saved by vorix (backtracking BPE), and from its sections one file of each other
encoder type and post-processor variant. Needs the vorix module (PYTHONPATH=build/python)."""
import struct
import sys
import tempfile
import zlib
from pathlib import Path

import vorix

HERE = Path(__file__).resolve().parent
TINY = HERE.parent.parent / "tests" / "data" / "tiny_tokenizer.json"
NAMES = ["token_data", "merge_data", "daac_data", "prefix_data", "pp_data"]


def read_sections(data: bytes):
    fields = struct.unpack_from("<10I", data, 0)
    offsets = [struct.unpack_from("<I", data, 40 + 8 * i)[0] for i in range(5)]
    ends = offsets[1:] + [len(data)]
    return list(fields), [data[a:b] for a, b in zip(offsets, ends)]


def build(fields, sections) -> bytes:
    out = bytearray(struct.pack("<4s9I", b"VORX", *fields[1:10]))
    offset = 88
    for s in sections:
        out += struct.pack("<II", offset, zlib.crc32(s))
        offset += len(s)
    out += bytes(8)
    for s in sections:
        out += s
    return bytes(out)


def u32(*values) -> bytes:
    return struct.pack(f"<{len(values)}I", *values)


def main() -> None:
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE / "corpus"
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / "tiny.tkz"
        vorix.Tokenizer.from_json(str(TINY)).save(str(path))
        tiny = path.read_bytes()
    (out / "backtracking_clssep.tkz").write_bytes(tiny)
    fields, sections = read_sections(tiny)
    # fields: magic, version, encoder, pretokenizer, normalizer, pp, vocab, merged, base, pad
    vocab = fields[6]
    token_data, split_data, daac_data, _, _ = sections
    splits = [struct.unpack_from("<II", split_data, 8 * i) for i in range(len(split_data) // 8)]
    merges = b"".join(u32(l, r, i) for i, (l, r) in enumerate(splits) if (l, r) != (i, i))
    count = struct.unpack_from("<I", token_data, 0)[0]
    offsets = struct.unpack_from(f"<{count}I", token_data, 4)
    lengths = [offsets[i + 1] - offsets[i] for i in range(vocab)]

    def variant(name, encoder, normalizer, pp_type, merge_data, daac=b"", pp=b""):
        f = list(fields)
        f[2], f[4], f[5] = encoder, normalizer, pp_type
        (out / f"{name}.tkz").write_bytes(build(f, [token_data, merge_data, daac, b"", pp]))

    variant("simple_bos", 1, 0, 2, merges, pp=u32(1))
    template = b"".join(u32(len(ids), *ids) for ids in ([1], [2], [1], [2], [], [2]))
    variant("sentencepiece_template", 3, 4, 3, merges, pp=template)
    wordpiece = u32(0, 2) + b"##" + u32(100)
    variant("wordpiece_none", 2, 1, 0, wordpiece, daac=daac_data)
    byte_table = [0xFFFFFFFF] * 256
    unigram = u32(vocab, 0, *byte_table) + struct.pack(f"<{vocab}f", *[-float(n) for n in lengths])
    unigram += struct.pack(f"<{vocab}H", *lengths)
    variant("unigram_clssep", 4, 5, 1, unigram, daac=daac_data, pp=u32(1, 2))


if __name__ == "__main__":
    main()
