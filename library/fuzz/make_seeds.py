#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz harnesses, so that each starts from inputs that reach its
interesting code:

  library/fuzz/seeds/text            texts for every scanner rule and normalizer
  library/fuzz/seeds/tokenizer_json  small tokenizer.json files, made with the `tokenizers`
                                     package or by hand, together reaching every encoder,
                                     pre-tokenizer, normalizer and post-processor kind
  library/fuzz/seeds/tkz             those tokenizers saved by vorix, and from the tiny test
                                     tokenizer's sections one file of each other encoder type and
                                     post-processor variant
  automaton/fuzz/seeds/daac          the automata inside those files, in each match kind

    .venv/bin/python library/fuzz/make_seeds.py

Needs the vorix module and `tokenizers`. Prints which kinds the .tkz seeds hold and fails when
one is missing. Files of the same names are overwritten; others are left."""
import json
import struct
import sys
import tempfile
import zlib
from pathlib import Path

from tokenizers import Regex, Tokenizer, decoders, models, normalizers, pre_tokenizers, processors
from tokenizers import trainers

import vorix

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
TINY = ROOT / "tests" / "data" / "tiny_tokenizer.json"
SEEDS = HERE / "seeds"
DAAC_SEEDS = ROOT / "automaton" / "fuzz" / "seeds" / "daac"
META = "\u2581"

# Kind names by their number in the binary file's header.
ENCODERS = ["backtracking", "simple", "wordpiece", "sentencepiece", "unigram"]
PRETOKENIZERS = ["none", "gpt2", "cl100k", "o200k", "bert", "cl100k_single_digit", "letter_mark",
                 "gpt2_single_digit", "letter_mark_single_digit"]
NORMALIZERS = ["identity", "bert_lowercase", "bert_clean", "nfc", "metaspace_prepend",
               "nfkc_metaspace", "nfkd_lowercase_metaspace", "metaspace_replace",
               "metaspace_prepend_always"]
POST_PROCESSORS = ["none", "cls_sep", "bos", "template"]

TEXTS = {
    "english": "Hello, world! It's 2024: don't, I'LL, we've, she'd. The quick brown fox.\n",
    "digits": "1 12 123 1234 12345 123456 3.14159 -42 1,000,000 \u0661\u0662\u0663 \uff11\uff12 "
              "\u2160\u2161 \u00bd x9 9x v1.2.3\n",
    "spaces": "  a  b\t\tc \n\n d\r\n e \u00a0f\u3000g\u2028h \u2003 7  \u4e2d   \u3042\v\fz  \n",
    "camel": "camelCase HTTPServer getURL iPhone XMLHttpRequest ALLCAPS lower \u01c5\u01c6 "
             "path/to/file.txt a//b \\\\ C:\\dir <tag attr=\"v\">\n",
    "marks": "cafe\u0301 na\u00efve \u0915\u094d\u0937 \u0939\u093f\u0928\u094d\u0926\u0940 "
             "\u05e9\u05c1\u05b8 a\u0300\u0301\u0302 \u0e01\u0e34\u0e19 \u1100\u1161\u11a8\n",
    "cjk": "\u4e2d\u6587\u5b57 \u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 \ud55c\uad6d\uc5b4 "
           "\U00020000\U0002b820\U0002b920 \u3001\u3002\uff01 \u4e2d1 \u3042 2\n",
    "compat": "\ufb01ne \u2460\u2461 \uff21\uff22\uff43 \u210c \u00b5 \u1e9b\u0323 \u2126 "
              "\u00c5\u212b \u0130stanbul \u03a3\u039f\u03a3 \u00df \u1e9e \uff76\uff9e\n",
    "symbols": "\U0001f600\U0001f469\u200d\U0001f4bb\U0001f44d\U0001f3fd \u20ac5 $5 a+b=c "
               "\u00a9\u00ae \u2014\u2013 \u00ab\u00bb \u00bfQu\u00e9? \u2026 ~^`|\n",
    "controls": "a\u200bb\u200dc\ufeffd\u00ade\x01\x1f\x7f\u0085\u061c\ufffd\ue000 \U000e0041\n",
    "metaspace": f"{META}already {META}{META}twice a{META}b  {META} trailing{META}\n",
    "specials": "<s>hello</s> [CLS] x [SEP] <unk> [MASK] <|endoftext|> <pad>\n",
}

TRAIN_TEXT = (
    "The quick brown fox jumps over the lazy dog. Tokenizers split text into pieces and merge "
    "bytes into tokens. Hello world, hello tokenizer! It's 2024; numbers 0123456789 and more.\n"
    "Caf\u00e9, na\u00efve, \u00fcber, \u65e5\u672c\u8a9e, \u4e2d\u6587, \U0001f600, "
    "camelCase getURL path/to/file. \u0915\u094d\u0937 \u0e01\u0e34\u0e19 \ud55c\uad6d\uc5b4\n"
)

CL100K = (r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+"
          r"[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+")
CL100K_SINGLE_DIGIT = CL100K.replace(r"\p{N}{1,3}", r"\p{N}")
O200K = (r"[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+"
         r"(?i:'s|'t|'re|'ve|'m|'ll|'d)?|[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+"
         r"[\p{Ll}\p{Lm}\p{Lo}\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+"
         r"[\r\n/]*|\s*[\r\n]+|\s+(?!\S)|\s+")
LETTER_MARK = (r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?[\p{L}\p{M}]+|\p{N}{1,3}|"
               r" ?[^\s\p{L}\p{M}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+")
LETTER_MARK_SINGLE_DIGIT = LETTER_MARK.replace(r"\p{N}{1,3}", r"\p{N}")
CUSTOM = r"[A-Za-z]+|[0-9]|\s+(?!\S)|\s+|[^\sA-Za-z0-9]+"


def byte_level_bpe() -> Tokenizer:
    tok = Tokenizer(models.BPE())
    tok.pre_tokenizer = pre_tokenizers.ByteLevel(add_prefix_space=False)
    tok.decoder = decoders.ByteLevel()
    trainer = trainers.BpeTrainer(vocab_size=420,
                                  special_tokens=["<|endoftext|>", "<|begin_of_text|>"],
                                  initial_alphabet=pre_tokenizers.ByteLevel.alphabet(),
                                  show_progress=False)
    tok.train_from_iterator([TRAIN_TEXT] * 4, trainer)
    return tok


def with_split(tok: Tokenizer, pattern: str) -> Tokenizer:
    tok.pre_tokenizer = pre_tokenizers.Sequence([
        pre_tokenizers.Split(Regex(pattern), "isolated"),
        pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False)])
    return tok


def byte_level_seeds() -> dict:
    def fresh():
        return Tokenizer.from_str(base)

    base = byte_level_bpe().to_str()
    eot = json.loads(base)["added_tokens"][0]["id"]
    out = {}

    gpt2 = fresh()
    gpt2.post_processor = processors.ByteLevel(trim_offsets=False)
    out["bytelevel_gpt2"] = gpt2.to_str()

    cl100k = with_split(fresh(), CL100K)
    cl100k.normalizer = normalizers.NFC()
    cl100k.post_processor = processors.TemplateProcessing(
        single="<|begin_of_text|> $A", pair="<|begin_of_text|> $A <|begin_of_text|> $B:1",
        special_tokens=[("<|begin_of_text|>", eot + 1)])
    out["split_cl100k_nfc_bos"] = cl100k.to_str()

    out["split_cl100k_single_digit"] = with_split(fresh(), CL100K_SINGLE_DIGIT).to_str()
    out["split_o200k"] = with_split(fresh(), O200K).to_str()
    out["split_letter_mark"] = with_split(fresh(), LETTER_MARK).to_str()
    out["split_letter_mark_single_digit"] = with_split(fresh(), LETTER_MARK_SINGLE_DIGIT).to_str()

    digits = fresh()
    digits.pre_tokenizer = pre_tokenizers.Sequence([
        pre_tokenizers.Digits(individual_digits=True),
        pre_tokenizers.ByteLevel(add_prefix_space=False)])
    out["bytelevel_digits"] = digits.to_str()

    # A merge that needs a later merge's token moved to the front: the merges are then out of id
    # order, which the byte-level encoder without backtracking takes.
    shuffled = json.loads(fresh().to_str())
    vocab = shuffled["model"]["vocab"]
    merges = shuffled["model"]["merges"]
    rank = {"".join(m): i for i, m in enumerate(merges)}
    late = next(i for i, m in enumerate(merges) if any(rank.get(part, -1) >= 1 for part in m))
    merges.insert(1, merges.pop(late))
    shuffled["added_tokens"].append(special(len(vocab), "<mask>", single_word=True, lstrip=True))
    shuffled["post_processor"] = template("<|endoftext|> $A <mask>", "$A <mask> $B:1",
                                          {"<|endoftext|>": eot, "<mask>": len(vocab)})
    out["bytelevel_out_of_order_template"] = json.dumps(shuffled, ensure_ascii=False)

    custom = json.loads(fresh().to_str())
    custom["pre_tokenizer"] = {"type": "Split", "pattern": {"Regex": CUSTOM},
                               "behavior": "Isolated", "invert": False}
    custom["normalizer"] = {"type": "BertNormalizer", "clean_text": True,
                            "handle_chinese_chars": True, "strip_accents": None,
                            "lowercase": True}
    custom["post_processor"] = {"type": "ByteLevel", "add_prefix_space": True,
                                "trim_offsets": True, "use_regex": True}
    out["split_custom_regex_bert_lowercase"] = json.dumps(custom, ensure_ascii=False)
    return out


def byte_tokens():
    return [f"<0x{b:02X}>" for b in range(256)]


def special(id_, content, **flags) -> dict:
    """An added token, special, with the flags vorix does not read off unless given."""
    added = {"id": id_, "content": content, "single_word": False, "lstrip": False,
             "rstrip": False, "normalized": False, "special": True}
    return {**added, **flags}


def template(single: str, pair: str, specials: dict) -> dict:
    """A TemplateProcessing post-processor written as `tokenizers` writes one out: the templates in
    its own syntax ("<s> $A <s>:1 $B:1"), `specials` naming each special token's id."""
    def items(spec):
        out = []
        for part in spec.split():
            name, _, type_id = part.partition(":")
            kind, key = ("Sequence", name[1:]) if name.startswith("$") else ("SpecialToken", name)
            out.append({kind: {"id": key, "type_id": int(type_id or 0)}})
        return out
    return {"type": "TemplateProcessing", "single": items(single), "pair": items(pair),
            "special_tokens": {t: {"id": t, "ids": [i], "tokens": [t]}
                               for t, i in specials.items()}}


def tokenizer_json(specials, normalizer, pre_tokenizer, post_processor, decoder, model) -> str:
    """A whole tokenizer.json whose added tokens are the `specials`, in id order from 0."""
    return json.dumps({
        "version": "1.0", "truncation": None, "padding": None,
        "added_tokens": [special(i, t) for i, t in enumerate(specials)],
        "normalizer": normalizer, "pre_tokenizer": pre_tokenizer,
        "post_processor": post_processor, "decoder": decoder, "model": model,
    }, ensure_ascii=False)


def sentencepiece_bpe(normalizer, pre_tokenizer, decoder_prepend: bool) -> str:
    """A BPE over characters with byte fallback; its merges out of id order, as those of
    SentencePiece models are."""
    specials = ["<unk>", "<s>", "</s>"]
    chars = [META] + list("abcdehlnorstuw") + ["\u4e2d", "\u00e9"]
    merged = ["he", "ll", f"{META}t", f"{META}the", f"{META}w", "or", "ld", "llo", f"{META}hello"]
    vocab = {t: i for i, t in enumerate(specials + byte_tokens() + chars + merged)}
    # The second merge takes the third one's token.
    merges = [["h", "e"], [f"{META}t", "he"], [f"{META}", "t"], ["l", "l"], ["o", "r"],
              ["l", "d"], ["ll", "o"], [f"{META}", "w"], [f"{META}", "h"]]
    merges = [m for m in merges if "".join(m) in vocab]
    decoders_list = [{"type": "Replace", "pattern": {"String": META}, "content": " "},
                     {"type": "ByteFallback"}, {"type": "Fuse"}]
    if decoder_prepend:
        decoders_list.append({"type": "Strip", "content": " ", "start": 1, "stop": 0})
    return tokenizer_json(
        specials, normalizer, pre_tokenizer,
        template("<s> $A", "<s> $A <s>:1 $B:1", {"<s>": 1}),
        {"type": "Sequence", "decoders": decoders_list},
        {"type": "BPE", "dropout": None, "unk_token": "<unk>", "continuing_subword_prefix": None,
         "end_of_word_suffix": None, "fuse_unk": True, "byte_fallback": True,
         "ignore_merges": False, "vocab": vocab, "merges": merges})


def sentencepiece_seeds() -> dict:
    replace = {"type": "Replace", "pattern": {"String": " "}, "content": META}
    metaspace = {"type": "Metaspace", "replacement": META, "prepend_scheme": "always",
                 "split": False}
    return {
        "sentencepiece_prepend_replace": sentencepiece_bpe(
            {"type": "Sequence", "normalizers": [{"type": "Prepend", "prepend": META}, replace]},
            None, True),
        "sentencepiece_replace": sentencepiece_bpe(replace, None, False),
        "sentencepiece_metaspace": sentencepiece_bpe(None, metaspace, True),
    }


def wordpiece_seeds() -> dict:
    words = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]", "the", "quick", "brown", "fox", "hello",
             "world", "un", "##aff", "##able", "##s", "##ing", "token", "##izer", "a", "b", "c",
             "##a", "##b", "##c", ",", ".", "!", "'", "\u4e2d", "\u6587", "caf", "##e", "##\u00e9",
             "1", "2", "##3", "internationalization", "averyveryverylongwholetoken"]
    vocab = {t: i for i, t in enumerate(words)}
    out = {}
    for name, lowercase, pp, limit in [
            ("wordpiece_bert_lowercase", True, processors.TemplateProcessing(
                single="[CLS] $A [SEP]", pair="[CLS] $A [SEP] $B:1 [SEP]:1",
                special_tokens=[("[CLS]", 2), ("[SEP]", 3)]), 100),
            ("wordpiece_bert_cased_short_words", False, None, 6)]:
        tok = Tokenizer(models.WordPiece(vocab, unk_token="[UNK]", max_input_chars_per_word=limit))
        tok.normalizer = normalizers.BertNormalizer(lowercase=lowercase)
        tok.pre_tokenizer = pre_tokenizers.BertPreTokenizer()
        tok.decoder = decoders.WordPiece()
        tok.post_processor = pp
        data = json.loads(tok.to_str())
        data["added_tokens"] = [special(vocab[t], t) for t in words[:5]]
        out[name] = json.dumps(data, ensure_ascii=False)
    return out


def unigram_seeds() -> dict:
    pieces = [("<unk>", 0.0), ("<s>", 0.0), ("</s>", 0.0), (META, -2.0), (f"{META}the", -3.0),
              ("t", -4.0), ("h", -4.0), ("e", -4.0), ("he", -3.5), (f"{META}h", -3.2),
              ("llo", -3.3), ("l", -4.1), ("o", -4.2), (f"{META}hello", -2.5), ("\u4e2d", -5.0),
              ("w", -4.4), ("or", -3.9), ("ld", -3.8), ("1", -6.0), ("2", -6.0)]
    out = {}
    for name, normalizer, pre, fallback in [
            ("unigram_nfkc_metaspace", {"type": "Precompiled", "precompiled_charsmap": None},
             {"type": "Metaspace", "replacement": META, "prepend_scheme": "always",
              "split": True}, False),
            ("unigram_nfkd_lowercase_byte_fallback",
             {"type": "Sequence", "normalizers": [
                 {"type": "Precompiled", "precompiled_charsmap": None}, {"type": "Lowercase"}]},
             {"type": "Sequence", "pretokenizers": [
                 {"type": "WhitespaceSplit"},
                 {"type": "Metaspace", "replacement": META, "prepend_scheme": "always",
                  "split": True}]}, True)]:
        vocab = [[p, s] for p, s in pieces]
        if fallback:
            vocab += [[t, -10.0] for t in byte_tokens()]
        out[name] = tokenizer_json(
            ["<unk>", "<s>", "</s>"], normalizer, pre,
            template("$A </s>", "$A </s> $B </s>", {"</s>": 2}),
            {"type": "Metaspace", "replacement": META, "prepend_scheme": "always",
             "split": True},
            {"type": "Unigram", "unk_id": 0, "byte_fallback": fallback, "vocab": vocab})
    return out


# The binary file: its header fields and sections.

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


def saved(tokenizer) -> bytes:
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / "t.tkz"
        tokenizer.save(str(path))
        return path.read_bytes()


def tiny_variants(out: Path) -> None:
    """From the tiny test tokenizer's sections, one file of each other encoder type and
    post-processor variant."""
    tiny = saved(vorix.Tokenizer.from_json(str(TINY)))
    (out / "backtracking_clssep.tkz").write_bytes(tiny)
    fields, sections = read_sections(tiny)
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


def daac_units(data: bytes):
    """The length of the automaton at the start of `data` and the offset of its match kind byte,
    or None when the bytes hold none."""
    if len(data) < 4:
        return None
    n = struct.unpack_from("<I", data, 0)[0]
    at = 4 + 16 * n
    if len(data) < at + 4:
        return None
    m = struct.unpack_from("<I", data, at)[0]
    kind_at = at + 4 + 12 * m
    end = kind_at + 5
    return (end, kind_at) if len(data) >= end else None


def main() -> None:
    json_dir, text_dir, tkz_dir = SEEDS / "tokenizer_json", SEEDS / "text", SEEDS / "tkz"
    for folder in (json_dir, text_dir, tkz_dir, DAAC_SEEDS):
        folder.mkdir(parents=True, exist_ok=True)

    for name, text in TEXTS.items():
        (text_dir / f"{name}.txt").write_text(text, encoding="utf-8")

    tokenizer_files = {}
    for group in (byte_level_seeds(), sentencepiece_seeds(), wordpiece_seeds(), unigram_seeds()):
        tokenizer_files.update(group)
    seen = {name: set() for name in ("encoder", "pretokenizer", "normalizer", "post_processor")}
    rows = []
    automata = {}
    for name, text in tokenizer_files.items():
        path = json_dir / f"{name}.json"
        path.write_text(text, encoding="utf-8")
        tok = vorix.Tokenizer.from_json(str(path))
        tok.encode(TEXTS["english"])  # loads and encodes
        try:
            data = saved(tok)
        except vorix.VorixError as e:  # a split pattern the file cannot hold
            rows.append((name, f"(no .tkz: {e})"))
            continue
        (tkz_dir / f"{name}.tkz").write_bytes(data)
        fields, sections = read_sections(data)
        # One automaton of each encoder type (the byte-level files share theirs).
        found = daac_units(sections[2])
        if found and found[0] == len(sections[2]):
            automata.setdefault(ENCODERS[fields[2]], sections[2])
    tiny_variants(tkz_dir)
    for path in sorted(tkz_dir.glob("*.tkz")):
        fields, _ = read_sections(path.read_bytes())
        kinds = (ENCODERS[fields[2]], PRETOKENIZERS[fields[3]], NORMALIZERS[fields[4]],
                 POST_PROCESSORS[fields[5]])
        for key, kind in zip(seen, kinds):
            seen[key].add(kind)
        rows.append((path.name, " ".join(kinds)))

    # The automata in each match kind, with and without a continuation state.
    for name, data in automata.items():
        end, kind_at = daac_units(data)
        for kind in range(4):
            variant = bytearray(data)
            variant[kind_at] = kind
            (DAAC_SEEDS / f"{name}_kind{kind}.daac").write_bytes(bytes(variant))
        with_root = bytearray(data)
        with_root[kind_at] = 3
        with_root[kind_at + 1:kind_at + 5] = struct.pack("<I", 1)
        (DAAC_SEEDS / f"{name}_continuation.daac").write_bytes(bytes(with_root) + b"trailing")

    width = max(len(n) for n, _ in rows)
    for name, kinds in rows:
        print(f"{name:<{width}}  {kinds}")
    missing = []
    for key, names in (("encoder", ENCODERS), ("pretokenizer", PRETOKENIZERS),
                       ("normalizer", NORMALIZERS), ("post_processor", POST_PROCESSORS)):
        missing += [f"{key} {n}" for n in names if n not in seen[key]]
    print(f"{len(tokenizer_files)} tokenizer.json, {len(list(tkz_dir.glob('*.tkz')))} .tkz, "
          f"{len(TEXTS)} texts, {len(list(DAAC_SEEDS.glob('*.daac')))} automata")
    if missing:
        sys.exit("no seed of: " + ", ".join(missing))


if __name__ == "__main__":
    main()
