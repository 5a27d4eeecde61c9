#!/usr/bin/env python3
"""Writes the expected output of every normalizer kind on real text, taken from the Hugging Face
`tokenizers` normalizers of the same kind, for normalizer_reference_test.cpp.

Usage: normalizer_reference.py SHARED_DIR OUT_FILE   (exit code 77: data or package missing)

Where this system departs from `tokenizers` on purpose, the expected text is the `tokenizers`
output with that departure applied, and the record says which departures changed it (the
DEPARTURES list below names each one). Everything else must match byte for byte.

File layout (little-endian u32 lengths):
  "VNRF", u32 departure count, per departure: u32 length, name
  u32 record count, per record: u32 length, input; then for kinds 0 to 8:
  u32 length, expected output, u32 bit mask of the departures that changed it
"""

import json
import os
import struct
import sys

SKIP = 77

# Bit i of a record's mask is DEPARTURES[i].
DEPARTURES = [
    # BertNormalizer (kinds 1 and 2) puts spaces around CJK ideographs; here they are left alone
    # (the BERT pre-tokenizer splits them off anyway).
    "bert: no spaces around CJK ideographs",
    # `tokenizers` turns every White_Space character into a space; here U+2028 and U+2029 (not Zs)
    # are kept as they are.
    "bert: U+2028 and U+2029 kept",
    # Kind 4 (the Metaspace pre-tokenizer): a text that begins with a tab gets no marker.
    "metaspace prepend: no marker before a leading tab",
    # Kind 6 (Lowercase with WhitespaceSplit and Metaspace): NFKD, then nonspacing marks (Mn)
    # and controls removed, before lowercasing.
    "nfkd lowercase metaspace: NFKD, marks and controls removed",
    # Kinds 5 and 6: a non-empty text without words gives the marker alone.
    "metaspace: a text without words gives the marker",
    # Kind 1 removes nonspacing marks by current Unicode data; the character tables inside
    # `tokenizers` do not count U+A9BD (Mn since Unicode 12) and U+1E944 to U+1E94A as Mn.
    "bert lowercase: newer Unicode data for nonspacing marks",
]
BIT = {name: 1 << i for i, name in enumerate(DEPARTURES)}

MARKER = "\u2581"
# Nonspacing marks (Mn) that the BERT normalizer of `tokenizers` does not strip.
NEWER_NONSPACING = {"\uA9BD"} | {chr(cp) for cp in range(0x1E944, 0x1E94B)}
UDHR_BYTES = 4000  # of each language's text
ENGLISH_BYTES = 300_000
CODE_BYTES = 300_000


def cut_utf8(text, limit):
    data = text.encode("utf-8")[:limit]
    return data.decode("utf-8", errors="ignore")


def corpus(shared):
    folder = os.path.join(shared, "data", "corpus")
    texts = ["", " ", "\t", "  x  ", "A"]
    with open(os.path.join(folder, "udhr.jsonl"), encoding="utf-8") as f:
        for line in f:
            texts.append(cut_utf8(json.loads(line)["text"], UDHR_BYTES))
    with open(os.path.join(folder, "english.txt"), encoding="utf-8") as f:
        english = cut_utf8(f.read(), ENGLISH_BYTES)
    texts += [p for p in english.split("\n\n") if p]
    with open(os.path.join(folder, "code.py.txt"), encoding="utf-8") as f:
        code = cut_utf8(f.read(), CODE_BYTES)
    # Blocks between blank lines keep their indentation and line feeds.
    texts += [b for b in code.split("\n\n") if b]
    return texts


def build_references(shared):
    from tokenizers import Regex, Tokenizer
    from tokenizers import normalizers as n
    from tokenizers import pre_tokenizers as p

    bert_lower = n.BertNormalizer(clean_text=True, handle_chinese_chars=True, lowercase=True)
    bert_lower_no_cjk = n.BertNormalizer(
        clean_text=True, handle_chinese_chars=False, lowercase=True
    )
    bert_clean = n.BertNormalizer(clean_text=True, handle_chinese_chars=True, lowercase=False)
    bert_clean_no_cjk = n.BertNormalizer(
        clean_text=True, handle_chinese_chars=False, lowercase=False
    )
    # Prepend + Replace as llama2's tokenizer file has it (kind 8), when the shared data holds it.
    nfc = n.NFC()
    prepend_replace = n.Sequence([n.Prepend(MARKER), n.Replace(" ", MARKER)])
    files = os.path.join(shared, "data", "tokenizers")
    if os.path.exists(os.path.join(files, "llama2.json")):
        prepend_replace = Tokenizer.from_file(os.path.join(files, "llama2.json")).normalizer
    replace = n.Replace(" ", MARKER)

    # Kind 5 stands for SentencePiece's NFKC map with its whitespace handling: NFKC, controls
    # removed, separator runs collapsed, no separator at either end, the marker for each.
    separators = (
        "[\\t\\n\\f\\r \\p{Cf}\\x{FFFD}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}"
        "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]+"
    )
    nfkc_metaspace = n.Sequence(
        [
            n.NFKC(),
            n.Replace(Regex("[\\x{0}-\\x{8}\\x{B}\\x{E}-\\x{1F}\\x{7F}-\\x{9F}]"), ""),
            n.Replace(Regex(separators), " "),
            n.Strip(),
            n.Prepend(MARKER),
            n.Replace(" ", MARKER),
        ]
    )

    # Kind 6 stands for Lowercase with the pre-tokenizers WhitespaceSplit and Metaspace.
    lowercase = n.Lowercase()
    nfkd_strip_lowercase = n.Sequence(
        [
            n.NFKD(),
            # Nonspacing marks only (StripAccents would take every mark).
            n.Replace(Regex("[\\p{Mn}\\x{0}-\\x{8}\\x{B}\\x{C}\\x{E}-\\x{1F}\\x{7F}-\\x{9F}"
                            "\\p{Cf}\\p{Co}\\p{Cn}\\x{FFFD}]"), ""),
            n.Lowercase(),
        ]
    )
    # Kind 4 stands for a Metaspace pre-tokenizer without a normalizer.
    metaspace = p.Metaspace(replacement=MARKER, prepend_scheme="always", split=False)

    split_metaspace = p.Sequence(
        [p.WhitespaceSplit(), p.Metaspace(replacement=MARKER, prepend_scheme="always")]
    )

    def pieces_joined(normalizer, text):
        return "".join(piece for piece, _ in split_metaspace.pre_tokenize_str(
            normalizer.normalize_str(text)))

    def bert(with_cjk, without_cjk, text, strips_marks):
        mask = 0
        if strips_marks and any(c in NEWER_NONSPACING for c in text):
            text = "".join(c for c in text if c not in NEWER_NONSPACING)
            mask |= BIT["bert lowercase: newer Unicode data for nonspacing marks"]
        out = with_cjk.normalize_str(text)
        plain = without_cjk.normalize_str(text)
        if plain != out:
            mask |= BIT["bert: no spaces around CJK ideographs"]
        if "\u2028" in text or "\u2029" in text:
            parts = text.replace("\u2029", "\u2028").split("\u2028")
            seps = [c for c in text if c in "\u2028\u2029"]
            kept = without_cjk.normalize_str(parts[0])
            for sep, part in zip(seps, parts[1:]):
                kept += sep + without_cjk.normalize_str(part)
            if kept != plain:
                mask |= BIT["bert: U+2028 and U+2029 kept"]
            plain = kept
        return plain, mask

    def kind4(text):
        out = "".join(piece for piece, _ in metaspace.pre_tokenize_str(text))
        if text[:1] == "\t":
            return out[1:], BIT["metaspace prepend: no marker before a leading tab"]
        return out, 0

    def kind5(text):
        out = nfkc_metaspace.normalize_str(text)
        if text and out == "":
            return MARKER, BIT["metaspace: a text without words gives the marker"]
        return out, 0

    def kind6(text):
        mask = 0
        plain = pieces_joined(lowercase, text)
        out = pieces_joined(nfkd_strip_lowercase, text)
        if out != plain:
            mask |= BIT["nfkd lowercase metaspace: NFKD, marks and controls removed"]
        if text and out == "":
            out = MARKER
            mask |= BIT["metaspace: a text without words gives the marker"]
        return out, mask

    return [
        lambda t: (t, 0),
        lambda t: bert(bert_lower, bert_lower_no_cjk, t, True),
        lambda t: bert(bert_clean, bert_clean_no_cjk, t, False),
        lambda t: (nfc.normalize_str(t), 0),
        kind4,
        kind5,
        kind6,
        lambda t: (replace.normalize_str(t), 0),
        lambda t: (prepend_replace.normalize_str(t), 0),
    ]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    shared, out_path = sys.argv[1], sys.argv[2]
    if not os.path.exists(os.path.join(shared, "data", "corpus", "udhr.jsonl")):
        print("corpus not found under", shared)
        sys.exit(SKIP)
    try:
        references = build_references(shared)
    except ImportError as e:
        print("tokenizers not available:", e)
        sys.exit(SKIP)

    def blob(s):
        data = s.encode("utf-8")
        return struct.pack("<I", len(data)) + data

    texts = corpus(shared)
    with open(out_path, "wb") as f:
        f.write(b"VNRF" + struct.pack("<I", len(DEPARTURES)))
        for name in DEPARTURES:
            f.write(blob(name))
        f.write(struct.pack("<I", len(texts)))
        for text in texts:
            f.write(blob(text))
            for reference in references:
                expected, mask = reference(text)
                f.write(blob(expected) + struct.pack("<I", mask))


if __name__ == "__main__":
    main()
