"""Reference pieces for the hand-written scanner kinds, from the `tokenizers` package.

Each scanner kind is compared with the pre-tokenizer of the split pattern that selects it: the
pre-tokenizers of the shared tokenizer files (gpt2: Gpt2; llama3: Cl100k; qwen3:
Cl100kSingleDigit; gpt4o: O200k), a Digits step before the byte-level one for Gpt2SingleDigit,
and, for the letter-and-mark kinds, which no shared file uses, the nearest pattern of that family
(built below).
"""

import bisect
import json
import os
import re
import subprocess
from collections import Counter
from dataclasses import dataclass, field
from pathlib import Path

from tokenizers import Regex, Tokenizer
from tokenizers import pre_tokenizers as pt

SHARED = Path(os.environ.get("VORIX_SHARED_DIR", Path(__file__).resolve().parents[2] / "shared"))
TOKENIZERS = SHARED / "data" / "tokenizers"
CORPUS = SHARED / "data" / "corpus"

# Letters and marks, contractions first; a symbol class without marks.
LETTER_MARK_PATTERN = (
    r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?[\p{L}\p{M}]+|\p{N}{1,3}"
    r"| ?[^\s\p{L}\p{M}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+"
)
LETTER_MARK_SINGLE_DIGIT_PATTERN = LETTER_MARK_PATTERN.replace(r"\p{N}{1,3}", r"\p{N}")

KINDS = [
    "gpt2",
    "gpt2-single-digit",
    "cl100k",
    "cl100k-single-digit",
    "o200k",
    "letter-mark",
    "letter-mark-single-digit",
]


def _pre_tokenizer_from_json(pre_tokenizer: dict):
    """A pre-tokenizer exactly as a tokenizer.json describes it."""
    doc = {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": [],
        "normalizer": None,
        "pre_tokenizer": pre_tokenizer,
        "post_processor": None,
        "decoder": None,
        "model": {"type": "WordLevel", "vocab": {"[UNK]": 0}, "unk_token": "[UNK]"},
    }
    return Tokenizer.from_str(json.dumps(doc)).pre_tokenizer


def _file_pre_tokenizer(name: str) -> dict:
    with open(TOKENIZERS / f"{name}.json", encoding="utf-8") as f:
        return json.load(f)["pre_tokenizer"]


def _split_then_byte_level(pattern: str) -> dict:
    return {
        "type": "Sequence",
        "pretokenizers": [
            {"type": "Split", "pattern": {"Regex": pattern}, "behavior": "Isolated",
             "invert": False},
            {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True,
             "use_regex": False},
        ],
    }


def reference_description(kind: str) -> dict:
    if kind == "gpt2":
        return _file_pre_tokenizer("gpt2")
    if kind == "gpt2-single-digit":
        return {
            "type": "Sequence",
            "pretokenizers": [
                {"type": "Digits", "individual_digits": True},
                {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True,
                 "use_regex": True},
            ],
        }
    if kind == "cl100k":
        return _file_pre_tokenizer("llama3")
    if kind == "cl100k-single-digit":
        return _file_pre_tokenizer("qwen3")
    if kind == "o200k":
        return _file_pre_tokenizer("gpt4o")
    if kind == "letter-mark":
        return _split_then_byte_level(LETTER_MARK_PATTERN)
    if kind == "letter-mark-single-digit":
        return _split_then_byte_level(LETTER_MARK_SINGLE_DIGIT_PATTERN)
    raise ValueError(kind)


def reference_pre_tokenizer(kind: str):
    return _pre_tokenizer_from_json(reference_description(kind))


def reference_ends(pre_tokenizer, text: str) -> list[int]:
    """Byte offsets where the reference pieces end (the pieces cover the text)."""
    ends, at, last = [], 0, 0
    for _, (start, end) in pre_tokenizer.pre_tokenize_str(text):
        at += len(text[last:end].encode("utf-8"))
        last = end
        ends.append(at)
    return ends


def scanner_ends(cli: str, kind: str, texts: list[str]) -> list[list[int]]:
    """Byte offsets where the scanner's pieces end, for each text, from the piece printer."""
    records = bytearray()
    for text in texts:
        data = text.encode("utf-8")
        records += f"{len(data)}\n".encode() + data
    out = subprocess.run([cli, kind], input=bytes(records), capture_output=True, check=True)
    lines = out.stdout.decode().split("\n")
    return [[int(x) for x in line.split()] for line in lines[: len(texts)]]


def corpus_texts() -> list[tuple[str, str]]:
    """(name, text) of the comparison corpus: each UDHR translation, the English text and the
    Python code."""
    out = []
    with open(CORPUS / "udhr.jsonl", encoding="utf-8") as f:
        for line in f:
            rec = json.loads(line)
            out.append((f"udhr:{rec['code']}", rec["text"]))
    for name in ("english.txt", "code.py.txt"):
        out.append((name, (CORPUS / name).read_text(encoding="utf-8")))
    return out


def differing_regions(ref: list[int], got: list[int]) -> list[tuple[int, int]]:
    """Byte ranges [a, b) between boundaries both sides share, inside which they cut differently."""
    common = sorted(set(ref) & set(got) | {0})
    ref_set, got_set = set(ref), set(got)
    regions = []
    cuts = sorted(ref_set ^ got_set)
    for cut in cuts:
        i = bisect.bisect_left(common, cut)
        a, b = common[i - 1], common[i]
        if not regions or regions[-1] != (a, b):
            regions.append((a, b))
    return regions


# --- Character classes -------------------------------------------------------------------------

LETTER, NUMERIC, WHITESPACE, MARK, ALPHABETIC, LOWERCASE, UPPERCASE = (1 << i for i in range(7))


def scanner_classes(cli: str) -> bytes:
    """The scanners' classes of every code point (see the piece printer's --classes)."""
    return subprocess.run([cli, "--classes"], capture_output=True, check=True).stdout


REGEX_CLASSES = {
    "L": r"\p{L}",
    "N": r"\p{N}",
    "s": r"\s",
    "M": r"\p{M}",
    "upper": r"[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]",
    "lower": r"[\p{Ll}\p{Lm}\p{Lo}\p{M}]",
}


def regex_classes(chars: set[str]) -> dict[str, set[str]]:
    """Which of `chars` each class of the reference patterns matches, asked of the same engine."""
    text = "".join(sorted(chars))
    out = {}
    for name, pattern in REGEX_CLASSES.items():
        pre = _pre_tokenizer_from_json(
            {"type": "Split", "pattern": {"Regex": pattern}, "behavior": "Removed",
             "invert": False})
        kept = set()
        for _, (a, b) in pre.pre_tokenize_str(text):
            kept.update(text[a:b])
        out[name] = set(text) - kept
    return out



# --- Departures --------------------------------------------------------------------------------
#
# Where a scanner differs from its pattern on purpose. Each departure names the rule of the scanner
# that makes the difference, the kinds that have it, and a test of the text of a differing region
# (with the character after it) that says whether the rule is at work there. A region is explained
# by the first departure in this order whose test holds; the character classes come last.

GPT2 = ("gpt2", "gpt2-single-digit")
GROUPED = ("cl100k", "cl100k-single-digit", "o200k", "letter-mark", "letter-mark-single-digit")


@dataclass
class Departure:
    name: str
    rule: str
    kinds: tuple
    holds: object  # (Classes, kind, region text) -> bool


class Classes:
    """The scanners' classes (from the piece printer) beside the reference engine's classes."""

    def __init__(self, ours: bytes, regex: dict[str, set[str]]):
        self.ours = ours
        self.regex = regex

    def bits(self, c):
        return self.ours[ord(c)]

    def letter(self, c):
        return bool(self.bits(c) & LETTER)

    def numeric(self, c):
        return bool(self.bits(c) & NUMERIC) and not self.letter(c)

    def space(self, c):
        return bool(self.bits(c) & WHITESPACE)

    def mark(self, c):
        return bool(self.bits(c) & MARK)

    def other(self, c):
        return not (self.letter(c) or self.numeric(c) or self.space(c))

    def uppercase(self, c):
        return bool(self.bits(c) & UPPERCASE)

    def word_upper(self, c):
        b = self.bits(c)
        if ord(c) < 0x80:
            return "A" <= c <= "Z"
        return bool(b & UPPERCASE) or (b & (ALPHABETIC | LOWERCASE | MARK)) == ALPHABETIC

    def caseless(self, c):
        b = self.bits(c)
        return ord(c) >= 0x80 and (b & (ALPHABETIC | LOWERCASE | UPPERCASE | MARK)) == ALPHABETIC

    def differs(self, kind: str, c: str) -> bool:
        rx = self.regex
        if (self.letter(c) != (c in rx["L"]) or bool(self.bits(c) & NUMERIC) != (c in rx["N"])
                or self.space(c) != (c in rx["s"])):
            return True
        if kind.startswith(("o200k", "letter-mark")):
            if (self.letter(c) or self.mark(c)) != (c in rx["L"] or c in rx["M"]):
                return True
        if kind == "o200k":
            lower = (ord(c) < 0x80 and "a" <= c <= "z") or (
                ord(c) >= 0x80 and (self.mark(c) or bool(self.bits(c) & LOWERCASE) or (
                    self.bits(c) & (ALPHABETIC | UPPERCASE)) == ALPHABETIC))
            if self.word_upper(c) != (c in rx["upper"]) or lower != (c in rx["lower"]):
                return True
        return False


def _pairs(s):
    return zip(s, s[1:])


def _contraction_before_letter(cl, kind, s):
    letters = "stmdSTMD" if kind not in GPT2 else "stmd"
    return any(a == "'" and b in letters and c.isascii() and c.isalpha()
               for a, b, c in zip(s, s[1:], s[2:]))


DEPARTURES = [
    Departure(
        "one-letter contraction before a letter",
        "a one-letter contraction ('s 't 'm 'd) followed by an ASCII letter is no contraction",
        GPT2 + GROUPED, _contraction_before_letter),
    Departure(
        "apostrophe leads a word",
        "an apostrophe that starts no contraction leads the letter run after it",
        GPT2, lambda cl, k, s: any(a == "'" and cl.letter(b) for a, b in _pairs(s))),
    Departure(
        "non-ASCII other leads a word",
        "a non-ASCII character that is neither letter, numeric nor whitespace (a symbol, a mark "
        "of the mark table) leads the letter run after it",
        GPT2, lambda cl, k, s: any(ord(a) >= 0x80 and cl.other(a) and cl.letter(b)
                                   for a, b in _pairs(s))),
    Departure(
        "ASCII digit runs",
        "digit runs hold ASCII digits only: a non-ASCII numeric takes only the ASCII digits after "
        "it, and a space before it stands alone",
        GPT2, lambda cl, k, s: any(ord(c) >= 0x80 and cl.numeric(c) for c in s)),
    Departure(
        "non-ASCII numeric groups",
        "a non-ASCII numeric starts a group that takes at most two ASCII digits after it; two "
        "non-ASCII numerics in a row are two pieces",
        GROUPED, lambda cl, k, s: any(ord(c) >= 0x80 and cl.numeric(c) for c in s)),
    Departure(
        "single non-ASCII symbol alone",
        "a single non-ASCII other character followed by whitespace (line breaks included) or a "
        "numeric is a piece of its own",
        GROUPED, lambda cl, k, s: any(ord(a) >= 0x80 and cl.other(a) and (cl.space(b) or
                                                                          cl.numeric(b))
                                      for a, b in _pairs(s))),
    Departure(
        "non-ASCII whitespace leads nothing",
        "non-ASCII whitespace never leads a word or a symbol run",
        GROUPED, lambda cl, k, s: any(ord(a) >= 0x80 and cl.space(a) and not cl.space(b)
                                      for a, b in _pairs(s))),
    Departure(
        "whitespace kept whole before digits and CJK",
        "a whitespace run followed by an ASCII digit, U+4E00 to U+9FA5 or U+3040 to U+30FF stays "
        "whole",
        ("letter-mark",),
        lambda cl, k, s: any(cl.space(a) and ("0" <= b <= "9" or "\u4e00" <= b <= "\u9fa5" or
                                              "\u3040" <= b <= "\u30ff") for a, b in _pairs(s))),
    Departure(
        "apostrophe and a non-ASCII letter run",
        "after an apostrophe a non-ASCII letter begins a letter run that ignores case and stops "
        "at marks",
        ("o200k",), lambda cl, k, s: any(a == "'" and ord(b) >= 0x80 and cl.letter(b)
                                         for a, b in _pairs(s))),
    Departure(
        "capital after a mark",
        "a word splits before a capital that follows a small letter or a mark",
        ("o200k",), lambda cl, k, s: any(cl.mark(a) and cl.word_upper(b) for a, b in _pairs(s))),
    Departure(
        "caseless letters continue the capitals",
        "letters without case continue either loop of a word, also after capitals",
        ("o200k",), lambda cl, k, s: any(cl.word_upper(a) and cl.caseless(b)
                                         for a, b in _pairs(s))),
    Departure(
        "non-ASCII prefix before a non-ASCII capital",
        "a non-ASCII prefix character does not take a word that begins with a non-ASCII capital",
        ("o200k",), lambda cl, k, s: any(ord(a) >= 0x80 and cl.other(a) and ord(b) >= 0x80 and
                                         cl.uppercase(b) for a, b in _pairs(s))),
    Departure(
        "character classes",
        "letters are the Alphabetic code points outside the mark table (Unicode 17.0), numerics "
        "Nd, Nl and No, whitespace tab, LF, CR, space and White_Space from U+0080 (not vertical "
        "tab or form feed); the case classes are Lowercase and Uppercase",
        GPT2 + GROUPED, lambda cl, k, s: any(cl.differs(k, c) for c in s)),
]


@dataclass
class Comparison:
    kind: str
    regions: int = 0
    lines: int = 0
    by_departure: Counter = field(default_factory=Counter)
    # (source, line number, departure names) of every line where the pieces differ
    line_reports: list = field(default_factory=list)
    unexplained: list = field(default_factory=list)


def _pieces(data: bytes, ends: list[int], a: int, b: int) -> list[str]:
    cuts = [a] + [e for e in ends if a < e < b] + [b]
    return [data[x:y].decode("utf-8") for x, y in zip(cuts, cuts[1:])]


def compare(cli: str, kind: str, texts: list[tuple[str, str]], classes: Classes) -> Comparison:
    """Scanner pieces against reference pieces on `texts`, every differing region explained."""
    pre = reference_pre_tokenizer(kind)
    departures = [d for d in DEPARTURES if kind in d.kinds]
    result = Comparison(kind)
    got_all = scanner_ends(cli, kind, [t for _, t in texts])
    for (source, text), got in zip(texts, got_all):
        data = text.encode("utf-8")
        ref = reference_ends(pre, text)
        lines: dict[int, set[str]] = {}
        newlines = [m.start() for m in re.finditer(b"\n", data)]
        for a, b in differing_regions(ref, got):
            result.regions += 1
            region = data[a:b].decode("utf-8")
            after = data[b:b + 4].decode("utf-8", "ignore")[:1]
            s = region + after
            hit = next((d for d in departures if d.holds(classes, kind, s)), None)
            line = bisect.bisect_left(newlines, a) + 1
            if hit is None:
                result.unexplained.append(
                    f"{source} line {line}: reference {_pieces(data, ref, a, b)!r}, scanner "
                    f"{_pieces(data, got, a, b)!r}, then {after!r}")
                continue
            result.by_departure[hit.name] += 1
            lines.setdefault(line, set()).add(hit.name)
        for line, names in sorted(lines.items()):
            result.line_reports.append((source, line, sorted(names)))
        result.lines += len(lines)
    return result


def load_classes(cli: str, texts: list[tuple[str, str]]) -> Classes:
    chars = set()
    for _, text in texts:
        chars.update(text)
    return Classes(scanner_classes(cli), regex_classes(chars))


def main(argv):
    """pretokenizer_reference.py CLI [KIND...]: prints, for each kind, every line where the
    pieces differ from the reference and the departures that explain it."""
    cli, kinds = argv[1], argv[2:] or KINDS
    texts = corpus_texts()
    classes = load_classes(cli, texts)
    status = 0
    for kind in kinds:
        r = compare(cli, kind, texts, classes)
        print(f"== {kind}: {r.regions} differing regions on {r.lines} lines")
        for name, n in r.by_departure.most_common():
            print(f"   {n:7d}  {name}")
        for source, line, names in r.line_reports:
            print(f"   {source}:{line}: {'; '.join(names)}")
        for u in r.unexplained:
            print(f"   UNEXPLAINED {u}")
            status = 1
    return status


if __name__ == "__main__":
    import sys

    sys.exit(main(sys.argv))


# --- The scanners' rules as patterns ------------------------------------------------------------
#
# A second, independent statement of each scanner kind: its rows as one pattern with look-ahead,
# over explicit character classes taken from the scanners' own tables, run by the reference
# engine. It must give exactly the scanner's pieces on any text.


def _class(cps) -> str:
    """A bracket expression for a set of code points (sorted iterable)."""
    out, start, prev = [], None, None
    for cp in cps:
        if start is None:
            start = prev = cp
        elif cp == prev + 1:
            prev = cp
        else:
            out.append((start, prev))
            start = prev = cp
    if start is not None:
        out.append((start, prev))
    parts = [f"\\x{{{a:X}}}" if a == b else f"\\x{{{a:X}}}-\\x{{{b:X}}}" for a, b in out]
    return "[" + "".join(parts) + "]"


def rules_patterns(ours: bytes) -> dict[str, str]:
    """The rules pattern of every scanner kind."""
    cps = range(0x110000)

    def pick(test):
        return _class(cp for cp in cps if not 0xD800 <= cp <= 0xDFFF and test(cp, ours[cp]))

    def letter(cp, b):
        return bool(b & LETTER)

    def mark(cp, b):
        return bool(b & MARK)

    def space(cp, b):
        return bool(b & WHITESPACE)

    def numeric(cp, b):  # non-ASCII numerics that are not letters
        return cp >= 0x80 and bool(b & NUMERIC) and not b & LETTER

    def word(cp, b):
        return letter(cp, b) or mark(cp, b)

    def symbol(cp, b):
        return not (word(cp, b) or space(cp, b) or numeric(cp, b) or 0x30 <= cp <= 0x39)

    def other(cp, b):
        return not (letter(cp, b) or space(cp, b) or numeric(cp, b) or 0x30 <= cp <= 0x39)

    def small(cp, b):
        return ord("a") <= cp <= ord("z") or (cp >= 0x80 and bool(b & LOWERCASE))

    def word_upper(cp, b):
        if cp < 0x80:
            return ord("A") <= cp <= ord("Z")
        return bool(b & UPPERCASE) or (b & (ALPHABETIC | LOWERCASE | MARK)) == ALPHABETIC

    def word_lower(cp, b):
        if cp < 0x80:
            return ord("a") <= cp <= ord("z")
        return bool(b & (MARK | LOWERCASE)) or (b & (ALPHABETIC | UPPERCASE)) == ALPHABETIC

    L, M, W, N = pick(letter), pick(mark), pick(space), pick(numeric)
    WC, S, O = pick(word), pick(symbol), pick(other)
    WN = pick(lambda cp, b: cp >= 0x80 and space(cp, b))
    WU, WL = pick(word_upper), pick(word_lower)
    F_SMALL = pick(lambda cp, b: word(cp, b) and small(cp, b))
    F_SMALL_OR_MARK = pick(lambda cp, b: word(cp, b) and (small(cp, b) or (cp >= 0x80 and
                                                                           mark(cp, b))))
    D, ASCII = "[0-9]", r"[\x{0}-\x{7F}]"
    CJK = r"[0-9\x{4E00}-\x{9FA5}\x{3040}-\x{30FF}]"
    NEXT_NUM_SPACE = f"(?:{W}|{N}|{D})"

    def ws_rule(keep_whole=None):
        whole = f"{W}+(?={keep_whole})|" if keep_whole else ""
        return f"(?:{whole}{W}+\\z|{W}+(?={W})|{W})"

    def lb_rule(keep_whole=None):
        return f"(?:{W}*[\\r\\n]|{ws_rule(keep_whole)[3:-1]})"

    ci = r"'(?:[sStTmMdD](?![A-Za-z])|[lL][lL]|[rR][eE]|[vV][eE])"

    def gpt2(sd):
        ws = ws_rule(D if sd else None)
        return "|".join([
            f"[A-Za-z]{L}*", r"[ \t]\z", f"[ \\t]{L}+", r"[ \t](?=[0-9])" if sd else r"[ \t][0-9]+",
            f"(?=[ \\t](?:{W}|{N})){ws}", f"[ \\t]{O}+", f"(?=[\\r\\n]){ws}",
            r"'(?:[stmd](?![A-Za-z])|ll|re|ve)", r"'\z", f"'{L}+", f"'{O}*",
            D if sd else f"{D}+", f"{ASCII}{O}*", f"{L}+", N if sd else f"{N}{D}*",
            f"(?={WN}){ws}", f"{O}{L}+", f"{O}+"])

    def cl100k(sd):
        return "|".join([
            f"[A-Za-z]{L}*", r"[ \t]\z", f"[ \\t]{L}+", f"(?=[ \\t]{NEXT_NUM_SPACE}){lb_rule()}",
            f"[ \\t]{O}+[\\r\\n]*", r"[\r\n]+", ci, f"'{L}+", f"'{O}*[\\r\\n]*",
            D if sd else f"{D}{{1,3}}", f"{ASCII}{L}+", f"{ASCII}{O}*[\\r\\n]*", f"{L}+",
            N if sd else f"{N}{D}{{0,2}}", f"(?={WN}){lb_rule()}", f"{O}{L}+",
            f"{O}(?={NEXT_NUM_SPACE})", f"{O}+[\\r\\n]*"])

    def o200k():
        suffix = f"(?:{ci})?"
        no_prefix = f"(?:{F_SMALL}{WL}*|{WC}{WU}*{WL}*){suffix}"
        ascii_prefix = f"(?:{F_SMALL_OR_MARK}{WL}*|{WC}{WU}*{WL}*){suffix}"
        wide_prefix = f"(?:[A-Z]{WU}*{WL}*|{WL}*){suffix}"
        return "|".join([
            r"[ \t]\z", f"[ \\t](?={WC}){ascii_prefix}", f"(?=[ \\t]{NEXT_NUM_SPACE}){lb_rule()}",
            f"[ \\t]{S}+[\\r\\n/]*", r"[\r\n]+", f"(?={WN}){lb_rule()}", f"(?={WC}){no_prefix}",
            f"{D}{{1,3}}", f"{N}{D}{{0,2}}", f"'(?=[A-Za-z]){ascii_prefix}",
            f"'{L}+{suffix}", f"'(?={M})", f"'{S}*[\\r\\n/]*", f"{ASCII}(?={WC}){ascii_prefix}",
            f"{ASCII}{S}*[\\r\\n/]*", f"{S}(?={WC}){wide_prefix}", f"{S}{{2,}}[\\r\\n/]*", S])

    def letter_mark(sd):
        lb = lb_rule(None if sd else CJK)
        return "|".join([
            ci, r"[ \t]\z", f"[ \\t]{WC}+", f"(?=[ \\t]{NEXT_NUM_SPACE}){lb}",
            f"[ \\t]{S}+[\\r\\n]*", r"[\r\n]+", f"(?={WN}){lb}", f"{WC}+",
            D if sd else f"{D}{{1,3}}", N if sd else f"{N}{D}{{0,2}}", f"{ASCII}{WC}+",
            f"{ASCII}{S}*[\\r\\n]*", f"{S}{WC}+", f"{S}{{2,}}[\\r\\n]*", S])

    return {
        "gpt2": gpt2(False),
        "gpt2-single-digit": gpt2(True),
        "cl100k": cl100k(False),
        "cl100k-single-digit": cl100k(True),
        "o200k": o200k(),
        "letter-mark": letter_mark(False),
        "letter-mark-single-digit": letter_mark(True),
    }


def rules_pre_tokenizer(pattern: str):
    return _pre_tokenizer_from_json(
        {"type": "Split", "pattern": {"Regex": pattern}, "behavior": "Isolated", "invert": False})


def rules_differences(cli: str, kind: str, texts: list[tuple[str, str]], pattern: str) -> list:
    """Every region where the scanner's pieces differ from those of its rules pattern."""
    pre = rules_pre_tokenizer(pattern)
    out = []
    for (source, text), got in zip(texts, scanner_ends(cli, kind, [t for _, t in texts])):
        data = text.encode("utf-8")
        ref = reference_ends(pre, text)
        for a, b in differing_regions(ref, got):
            out.append(f"{source}: rules {_pieces(data, ref, a, b)!r}, scanner "
                       f"{_pieces(data, got, a, b)!r}")
    return out


INTERESTING = (
    " \t\n\r\v\f'/09aZsltmdSLTMDevr.-(\u0085\u00a0\u00aa\u00b2\u00c9\u00e9\u0301\u0345\u0663"
    "\u0903\u0816\u1100\u2160\u24b6\u200b\u2028\u3000\u3040\u30ff\u3100\u4e2d\u9fa5\u9fa6"
    "\u20ac\u00ab\u00bb\u01c5\u02b0\u02bc\U0001F600\U000E0100\U0001E910\U00011127"
)


def random_texts(count: int, seed: int) -> list[tuple[str, str]]:
    """Short texts drawn mostly from characters at the edges of the classes."""
    import random

    rng = random.Random(seed)
    out = []
    for i in range(count):
        chars = []
        for _ in range(rng.randint(0, 24)):
            p = rng.random()
            if p < 0.6:
                chars.append(rng.choice(INTERESTING))
            elif p < 0.85:
                chars.append(chr(rng.randint(0, 0x7F)))
            else:
                cp = rng.randint(0x80, 0x10FFFF)
                chars.append(chr(cp) if not 0xD800 <= cp <= 0xDFFF else "\ufffd")
        out.append((f"random:{i}", "".join(chars)))
    return out


def check_kind(cli: str, kind: str):
    """Both comparisons of one kind on the corpus: (Comparison with the reference pre-tokenizer,
    differences from the rules pattern on the corpus and on random texts)."""
    texts = corpus_texts()
    classes = load_classes(cli, texts)
    comparison = compare(cli, kind, texts, classes)
    pattern = rules_patterns(classes.ours)[kind]
    return comparison, rules_differences(cli, kind, texts + random_texts(3000, 7), pattern)
