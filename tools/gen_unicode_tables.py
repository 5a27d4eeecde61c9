#!/usr/bin/env python3
"""Generates pretokenizers/src/unicode/tables.cpp from Unicode character data in the UCD text layout.

Usage: tools/gen_unicode_tables.py [--ucd DIR] [--out FILE]

DIR holds one folder per Unicode version (16.0.0 and 17.0.0), each with
DerivedGeneralCategory.txt, Properties.txt, SimpleLowercase.txt and SpecialLowercase.txt.
The output is committed; the build never reads the data.

Every code point gets one record of property bits and a lowercase delta, found through a
two-stage table: the block table maps cp >> BLOCK_SHIFT to the start of a deduplicated block of
record indices. The bit layout must match pretokenizers/src/unicode/unicode.h.

The scanners get a table of their own for the Basic Multilingual Plane: one class byte per code
point (the tests they make, already combined), in blocks of 64 so that a UTF-8 sequence finds its
block from its leading bytes and its entry from its last byte.
"""

import argparse
import os
import sys

MAX_CP = 0x110000
BLOCK_SHIFT = 7
BLOCK_SIZE = 1 << BLOCK_SHIFT

# Order of the enum GeneralCategory in unicode.h.
CATEGORIES = [
    "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps",
    "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co",
]

BIT_ALPHABETIC = 1 << 5
BIT_LOWERCASE = 1 << 6
BIT_UPPERCASE = 1 << 7
BIT_WHITE_SPACE = 1 << 8
BIT_PUNCTUATION = 1 << 9
BIT_NUMERIC = 1 << 10
BIT_MARK_TABLE = 1 << 11
BIT_LETTER = 1 << 12
BIT_LOWER_CHANGES = 1 << 13
BIT_LOWER_SPECIAL = 1 << 14

# Bits of the scanners' class byte; must match pretokenizers/src/util/char_class.h.
CLASS_LETTER = 1 << 0
CLASS_NUMERIC = 1 << 1
CLASS_WHITE_SPACE = 1 << 2
CLASS_MARK = 1 << 3
CLASS_WORD = 1 << 4
CLASS_WORD_LOWER = 1 << 5
CLASS_WORD_UPPER = 1 << 6
CLASS_LOWERCASE = 1 << 7

SCAN_BLOCK_SHIFT = 6
SCAN_BLOCK_SIZE = 1 << SCAN_BLOCK_SHIFT
SCAN_LIMIT = 0x10000


def scan_class(bits):
    """The class byte of a code point from its property bits (the rule of class_from_properties)."""
    alpha = bits & BIT_ALPHABETIC
    lower = bits & BIT_LOWERCASE
    upper = bits & BIT_UPPERCASE
    mark = bits & BIT_MARK_TABLE
    c = 0
    if bits & BIT_LETTER:
        c |= CLASS_LETTER
    if bits & BIT_NUMERIC:
        c |= CLASS_NUMERIC
    if bits & BIT_WHITE_SPACE:
        c |= CLASS_WHITE_SPACE
    if mark:
        c |= CLASS_MARK
    if alpha or mark:
        c |= CLASS_WORD
    if mark or lower or (alpha and not upper):
        c |= CLASS_WORD_LOWER
    if upper or (alpha and not lower and not mark):
        c |= CLASS_WORD_UPPER
    if lower:
        c |= CLASS_LOWERCASE
    return c


def ascii_scan_class(cp):
    """ASCII: the scanners' own byte tests (vertical tab and form feed are not whitespace)."""
    ch = chr(cp)
    if ch.isascii() and ch.isalpha():
        lower = ch.islower()
        return (CLASS_LETTER | CLASS_WORD | (CLASS_WORD_LOWER | CLASS_LOWERCASE if lower
                                             else CLASS_WORD_UPPER))
    if "0" <= ch <= "9":
        return CLASS_NUMERIC
    if ch in "\t\n\r ":
        return CLASS_WHITE_SPACE
    return 0


def two_stage(values, block_size):
    """The values cut into blocks of block_size, each distinct block kept once in order of first
    appearance: (the block number of every block, the distinct blocks)."""
    block_index = {}
    blocks = []
    stage1 = []
    for start in range(0, len(values), block_size):
        block = tuple(values[start : start + block_size])
        if block not in block_index:
            block_index[block] = len(blocks)
            blocks.append(block)
        stage1.append(block_index[block])
    return stage1, blocks


def build_scan_classes(records, per_cp):
    classes = [ascii_scan_class(cp) if cp < 0x80 else scan_class(records[per_cp[cp]][0])
               for cp in range(SCAN_LIMIT)]
    stage1, blocks = two_stage(classes, SCAN_BLOCK_SIZE)
    # ASCII is blocks 0 and 1, so that a byte below 0x80 indexes the classes directly.
    if stage1[:2] != [0, 1] or len(blocks) > 256:
        sys.exit("scanner class blocks do not fit the layout")
    return stage1, blocks


# The scanners' own mark table: a fixed set, not a Unicode property.
MARK_TABLE = """
0300-036F 0483-0489 0591-05BD 05BF 05C1-05C2 05C4-05C5 05C7 0610-061A 064B-065F 0670 06D6-06DC
06DF-06E4 06E7-06E8 06EA-06ED 0711 0730-074A 07A6-07B0 0901-0903 093A-094F 0951-0957 0962-0963
0981-0983 09BC 09BE-09C4 09C7-09C8 09CB-09CD 09D7 09E2-09E3 0A01-0A03 0A3C 0A3E-0A42 0A47-0A48
0A4B-0A4D 0A51 0A70-0A71 0A75 0B01-0B03 0B3C 0B3E-0B44 0B47-0B48 0B4B-0B4D 0B56-0B57 0B62-0B63
0B82 0BBE-0BC2 0BC6-0BC8 0BCA-0BCD 0BD7 0C01-0C04 0C3C 0C3E-0C44 0C46-0C48 0C4A-0C4D 0C55-0C56
0C62-0C63 0C81-0C83 0CBC 0CBE-0CC4 0CC6-0CC8 0CCA-0CCD 0CD5-0CD6 0CE2-0CE3 0D00-0D03 0D3B-0D3C
0D3E-0D44 0D46-0D48 0D4A-0D4D 0D57 0D62-0D63 0D81-0D83 0DCA 0DCF-0DD4 0DD6 0DD8-0DDF 0DF2-0DF3
0E31 0E34-0E3A 0E47-0E4E 0EB1 0EB4-0EB9 0EBB-0EBC 0EC8-0ECD 0F18-0F19 0F35 0F37 0F39 0F3E-0F3F
0F71-0F84 0F86-0F87 0F8D-0FBC 0FC6 102B-103E 1056-1059 105E-1060 1062-1064 1067-106D 1071-1074
1082-108D 108F 109A-109D 1100-115F 135D-135F 1712-1715 1732-1734 1752-1753 1772-1773 17B4-17D3
17DD 1920-192B 1930-193B 1A17-1A1B 1A55-1A5E 1A60-1A7C 1A7F 1AB0-1ACE 1B00-1B04 1B34-1B44
1B6B-1B73 1B80-1B82 1BA1-1BAD 1BE6-1BF3 1C24-1C37 1CD0-1CF9 1DC0-1DFF 20D0-20FF A802 A806 A80B
A823-A827 A880-A881 A8B4-A8C5 A8E0-A8F1 A926-A92D A947-A953 A980-A983 A9B3-A9C0 AA29-AA36 AA43
AA4C-AA4D AAB0 AAB2-AAB4 AAB7-AAB8 AABE-AABF AAC1 AAEB-AAEF AAF5-AAF6 FE00-FE0F FE20-FE2F
10A01-10A03 10A05-10A06 10A0C-10A0F 11000-11002 11038-11046 11080-11082 110B0-110BA 1D165-1D169
1D16D-1D172 1D17B-1D182 1D185-1D18B 1D1AA-1D1AD E0100-E01EF
"""
MARK_TABLE_RANGES = 161


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def parse_range(text):
    if ".." in text:
        lo, hi = text.split("..")
        return int(lo, 16), int(hi, 16)
    cp = int(text, 16)
    return cp, cp


def read_categories(folder):
    cats = ["Cn"] * MAX_CP
    for fields in data_lines(os.path.join(folder, "DerivedGeneralCategory.txt")):
        lo, hi = parse_range(fields[0])
        if fields[1] not in CATEGORIES:
            sys.exit(f"unknown general category {fields[1]}")
        for cp in range(lo, hi + 1):
            cats[cp] = fields[1]
    return cats


def read_properties(folder):
    props = {"Alphabetic": set(), "Lowercase": set(), "Uppercase": set(), "White_Space": set()}
    for fields in data_lines(os.path.join(folder, "Properties.txt")):
        lo, hi = parse_range(fields[0])
        if fields[1] in props:
            props[fields[1]].update(range(lo, hi + 1))
    return props


def read_lowercase(folder):
    """Full lowercase mapping per character, without context: code point -> tuple of code points."""
    mapping = {}
    for fields in data_lines(os.path.join(folder, "SimpleLowercase.txt")):
        mapping[int(fields[0], 16)] = (int(fields[1], 16),)
    for fields in data_lines(os.path.join(folder, "SpecialLowercase.txt")):
        condition = fields[2] if len(fields) > 2 else ""
        if condition:
            continue  # context-dependent (final sigma): not part of the per-character mapping
        mapping[int(fields[0], 16)] = tuple(int(x, 16) for x in fields[1].split())
    return {cp: m for cp, m in mapping.items() if m != (cp,)}


def read_mark_table():
    ranges = []
    for item in MARK_TABLE.split():
        lo, _, hi = item.partition("-")
        ranges.append((int(lo, 16), int(hi or lo, 16)))
    if len(ranges) != MARK_TABLE_RANGES:
        sys.exit(f"mark table has {len(ranges)} ranges, expected {MARK_TABLE_RANGES}")
    marks = set()
    for lo, hi in ranges:
        marks.update(range(lo, hi + 1))
    return marks


def build(ucd):
    cats17 = read_categories(os.path.join(ucd, "17.0.0"))
    cats16 = read_categories(os.path.join(ucd, "16.0.0"))
    props = read_properties(os.path.join(ucd, "17.0.0"))
    lower = read_lowercase(os.path.join(ucd, "17.0.0"))
    marks = read_mark_table()

    specials = sorted(cp for cp, m in lower.items() if len(m) > 1)
    if any(len(lower[cp]) > 3 for cp in specials):
        sys.exit("a lowercase mapping is longer than three code points")

    # Record 0 is an unassigned code point, also used for values above U+10FFFF.
    record_index = {(0, 0): 0}
    records = [(0, 0)]
    per_cp = [0] * MAX_CP
    for cp in range(MAX_CP):
        cat = cats17[cp]
        bits = CATEGORIES.index(cat)
        alpha = cp in props["Alphabetic"]
        if alpha:
            bits |= BIT_ALPHABETIC
        if cp in props["Lowercase"]:
            bits |= BIT_LOWERCASE
        if cp in props["Uppercase"]:
            bits |= BIT_UPPERCASE
        if cp in props["White_Space"]:
            bits |= BIT_WHITE_SPACE
        if cats16[cp].startswith("P"):
            bits |= BIT_PUNCTUATION
        if cat in ("Nd", "Nl", "No"):
            bits |= BIT_NUMERIC
        if cp in marks:
            bits |= BIT_MARK_TABLE
        if alpha and cp not in marks:
            bits |= BIT_LETTER
        delta = 0
        m = lower.get(cp)
        if m is not None:
            bits |= BIT_LOWER_CHANGES
            if len(m) > 1:
                bits |= BIT_LOWER_SPECIAL
            else:
                delta = m[0] - cp
        key = (bits, delta)
        if key not in record_index:
            record_index[key] = len(records)
            records.append(key)
        per_cp[cp] = record_index[key]

    if len(records) > 256:
        sys.exit(f"{len(records)} distinct records do not fit in one byte")

    stage1, blocks = two_stage(per_cp[:MAX_CP], BLOCK_SIZE)
    if len(blocks) > 0xFFFF:
        sys.exit("too many distinct blocks")
    scan_stage1, scan_blocks = build_scan_classes(records, per_cp)
    return (records, stage1, blocks, [(cp, lower[cp]) for cp in specials], scan_stage1,
            scan_blocks)


# Code points whose general category changed between Python's Unicode version and 17.0.
KNOWN_CATEGORY_CHANGES = {0x0295, 0x1171E}


def check_against_python(ucd):
    """Cross-checks the 17.0 data against Python's unicodedata on the code points both assign."""
    import unicodedata

    cats = read_categories(os.path.join(ucd, "17.0.0"))
    lower = read_lowercase(os.path.join(ucd, "17.0.0"))
    problems = []
    for cp in range(MAX_CP):
        category = unicodedata.category(chr(cp))
        if category == "Cn" or category == "Cs":
            continue
        if category != cats[cp] and cp not in KNOWN_CATEGORY_CHANGES:
            problems.append(f"U+{cp:04X}: category {cats[cp]}, Python {category}")
        # One character alone is never a final sigma, so str.lower is the context-free mapping.
        if "".join(map(chr, lower.get(cp, (cp,)))) != chr(cp).lower():
            problems.append(f"U+{cp:04X}: lowercase differs from Python")
    if problems:
        sys.exit("data disagrees with unicodedata " + unicodedata.unidata_version + ":\n" +
                 "\n".join(problems[:20]))


def format_numbers(values, per_line, width=0):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(f"{v:{width}}" for v in values[i : i + per_line]) + ",")
    return "\n".join(lines)


def emit(records, stage1, blocks, specials, scan_stage1, scan_blocks, out):
    parts = []
    parts.append("// Generated by tools/gen_unicode_tables.py from the UCD data of Unicode 16.0.0 and 17.0.0.")
    parts.append("// Do not edit by hand: change the generator and run it again.")
    parts.append("")
    parts.append('#include "unicode/unicode.h"')
    parts.append("")
    parts.append("namespace vorix::unicode::detail {")
    parts.append("")
    parts.append(f"static_assert(kBlockShift == {BLOCK_SHIFT});")
    parts.append(f"static_assert(kBlockCount == {len(stage1)});")
    parts.append(f"static_assert(kRecordCount == {len(records)});")
    parts.append(f"static_assert(kSpecialLowercaseCount == {len(specials)});")
    parts.append(f"static_assert(kScanBlockShift == {SCAN_BLOCK_SHIFT});")
    parts.append(f"static_assert(kScanLimit == 0x{SCAN_LIMIT:X});")
    parts.append("")
    parts.append(f"const CharRecord kRecords[{len(records)}] = {{")
    for bits, delta in records:
        parts.append(f"    {{0x{bits:04X}, {delta}}},")
    parts.append("};")
    parts.append("")

    def array(comment, ctype, name, values, per_line):
        parts.append(f"// {comment}")
        parts.append(f"const std::{ctype} {name}[{len(values)}] = {{")
        parts.append(format_numbers(values, per_line))
        parts.append("};")
        parts.append("")

    array(f"cp >> {BLOCK_SHIFT} -> number of its block in kBlockRecords.", "uint16_t",
          "kBlockIndex", stage1, 16)
    array(f"{len(blocks)} distinct blocks of {BLOCK_SIZE} record indices.", "uint8_t",
          "kBlockRecords", [v for block in blocks for v in block], 24)
    array(f"cp >> {SCAN_BLOCK_SHIFT} -> number of its block in kScanClasses, below "
          f"U+{SCAN_LIMIT:04X}.", "uint8_t", "kScanBlocks", scan_stage1, 24)
    array(f"{len(scan_blocks)} distinct blocks of {SCAN_BLOCK_SIZE} scanner class bytes.",
          "uint8_t", "kScanClasses", [v for block in scan_blocks for v in block], 24)
    parts.append(f"const SpecialLowercase kSpecialLowercase[{len(specials)}] = {{")
    for cp, m in specials:
        padded = list(m) + [0] * (3 - len(m))
        parts.append(
            f"    {{0x{cp:04X}, {len(m)}, {{{', '.join(f'0x{c:04X}' for c in padded)}}}}},"
        )
    parts.append("};")
    parts.append("")
    parts.append("}  // namespace vorix::unicode::detail")
    parts.append("")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(parts))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ucd", default=os.path.join(root, "..", "shared", "data", "ucd"))
    parser.add_argument(
        "--out", default=os.path.join(root, "pretokenizers", "src", "unicode", "tables.cpp")
    )
    args = parser.parse_args()
    check_against_python(args.ucd)
    records, stage1, blocks, specials, scan_stage1, scan_blocks = build(args.ucd)
    emit(records, stage1, blocks, specials, scan_stage1, scan_blocks, args.out)
    size = len(stage1) * 2 + len(blocks) * BLOCK_SIZE + len(records) * 8
    size += len(scan_stage1) + len(scan_blocks) * SCAN_BLOCK_SIZE
    print(f"{len(records)} records, {len(blocks)} blocks, {size} bytes of tables -> {args.out}")


if __name__ == "__main__":
    main()
