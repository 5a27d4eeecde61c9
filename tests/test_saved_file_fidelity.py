"""A saved .tkz loads as the tokenizer that was saved: small vocabularies built to reach each table
that the reader derives by its own rules (byte tokens, base count, merge splits, prefixes, the
WordPiece and Unigram tables) give the same ids from the file as from their tokenizer.json, and a
tokenizer that the file cannot hold is refused before anything is written."""
import os
import zlib

import pytest

import vorix

tokenizers = pytest.importorskip("tokenizers")
from tokenizers import Regex, Tokenizer, decoders, models, normalizers, pre_tokenizers  # noqa: E402

TEXTS = [
    "", "a", "w", "b", "aaaa", "aaaaa b", "ab abc abcd", "xyz xy zyx", "hello world", "ń Åń",
    "日本語", "\x00\x01\x7f", "a\tb\nc", "ab" * 40, "🙂 w", "abcabcabc bcbc", "aab aba baa",
    "abc" * 6, "     ", "x      y",
]


def byte_level_chars():
    """The byte-level alphabet: byte -> the character that stands for it."""
    printable = [b for b in range(256) if 0x21 <= b <= 0x7E or 0xA1 <= b <= 0xAC or b >= 0xAE]
    chars, extra = {b: chr(b) for b in printable}, 0
    for b in range(256):
        if b not in chars:
            chars[b] = chr(256 + extra)
            extra += 1
    return chars


BL = byte_level_chars()


def byte_level(vocab_tail, merges):
    """The 256 byte tokens at their byte values, then `vocab_tail` (texts in byte-level form)."""
    vocab = {BL[b]: b for b in range(256)}
    for text in vocab_tail:
        vocab[text] = len(vocab)
    t = Tokenizer(models.BPE(vocab=vocab, merges=merges))
    t.pre_tokenizer = pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=True)
    t.decoder = decoders.ByteLevel()
    return t


def sentencepiece(head, tail, merges, byte_fallback=True, filler=0):
    """`head` tokens, the 256 <0xNN> tokens, `filler` tokens that are never single bytes, then
    `tail`; Prepend "▁" + Replace " " -> "▁"."""
    texts = head + [f"<0x{b:02X}>" for b in range(256)] + [f"f{i}ller" for i in range(filler)] + tail
    vocab = {text: i for i, text in enumerate(texts)}
    t = Tokenizer(models.BPE(vocab=vocab, merges=merges, byte_fallback=byte_fallback, unk_token="<unk>"))
    t.normalizer = normalizers.Sequence([normalizers.Prepend("▁"), normalizers.Replace(" ", "▁")])
    t.decoder = decoders.Sequence([decoders.Replace("▁", " "), decoders.ByteFallback(), decoders.Fuse()])
    return t


def plain_bpe(tokens, merges):
    vocab = {text: i for i, text in enumerate(tokens)}
    t = Tokenizer(models.BPE(vocab=vocab, merges=merges, unk_token="<unk>"))
    t.pre_tokenizer = pre_tokenizers.Whitespace()
    return t


def wordpiece(tokens, prefix="##", max_chars=100):
    vocab = {text: i for i, text in enumerate(tokens)}
    t = Tokenizer(models.WordPiece(vocab=vocab, unk_token="[UNK]", continuing_subword_prefix=prefix,
                                   max_input_chars_per_word=max_chars))
    t.pre_tokenizer = pre_tokenizers.BertPreTokenizer()
    return t


def unigram(pieces, byte_fallback):
    t = Tokenizer(models.Unigram(pieces, unk_id=0, byte_fallback=byte_fallback))
    t.normalizer = normalizers.Sequence([normalizers.Prepend("▁"), normalizers.Replace(" ", "▁")])
    t.pre_tokenizer = pre_tokenizers.Metaspace()
    return t


def fallback_pieces(values):
    return [(f"<0x{b:02X}>", -20.0) for b in values]


# name -> (builder, version the file must carry, whether tokenizers agrees on every text: the
# others meet departures of their own, such as unknown characters, which are not at stake here).
CASES = {
    # The real "w" lies inside the block of byte tokens and takes part in no merge: the reader's
    # own choice would be <0x77>. The file stores the byte table.
    "sentencepiece byte token inside the fallback block": (
        lambda: sentencepiece(["<unk>", "ab"], ["▁", "a", "b", "w"], [("a", "b")]), 12, True),
    # The real single-byte tokens lie well past the block: the reader chooses them itself.
    "sentencepiece byte tokens past the fallback block": (
        lambda: sentencepiece(["<unk>", "ab"], ["▁", "a", "b", "w"], [("a", "b")], filler=400),
        11, True),
    # "c" takes part in no merge and shares its byte with <0x63> in the block; "a" and "b" do.
    "sentencepiece merging and idle byte tokens": (
        lambda: sentencepiece(["<unk>", "▁a", "ab", "aba"], ["▁", "a", "b", "c"],
                              [("▁", "a"), ("a", "b"), ("ab", "a")]), 12, True),
    "sentencepiece without byte fallback": (
        lambda: sentencepiece(["<unk>", "ab"], ["▁", "a", "b", "w"], [("a", "b")], byte_fallback=False),
        12, False),
    # A whole piece is looked up among the tokens before merging; the reader of version 11 kept
    # only tokens of up to 16 bytes for that, and no merge makes this one of 19.
    "sentencepiece token past 16 bytes made by no merge": (
        lambda: sentencepiece(["<unk>", "ab", "▁" + "abc" * 6], ["▁", "a", "b", "c"], [("a", "b")],
                              filler=400), 12, False),
    # Merges make the 18-byte token of six "▁": the reader of version 11 gives it as well.
    "sentencepiece token past 16 bytes made by merges": (
        lambda: sentencepiece(["<unk>", "▁▁", "▁▁▁▁", "▁▁▁▁▁▁"], ["▁", "a", "b"],
                              [("▁", "▁"), ("▁▁", "▁▁"), ("▁▁▁▁", "▁▁")], filler=400), 11, True),
    # The first merge makes id 258, so the base count read from the merges is 258; the pair map
    # needs the splits of 256 and 257 as well.
    "byte-level merges below the base count": (
        lambda: byte_level(["aa", "aaa", "xy"], [("x", "y"), ("a", "a"), ("aa", "a")]), 11, True),
    # Several merges make "abc"; "abcd" has the prefix chain abc -> ab; "zq" is made by no merge.
    "byte-level merge splits and prefixes": (
        lambda: byte_level(["ab", "bc", "abc", "abcd", "zq"],
                           [("a", "b"), ("b", "c"), ("ab", "c"), ("a", "bc"), ("abc", "d")]),
        11, True),
    # Merges out of id order take the simple encoder; "ń" (not byte-level text) and "Å" + the
    # character of 0x84 are the same two bytes under two ids.
    "byte-level merges out of id order": (
        lambda: byte_level(["xyz", "xy", "ń", "Å" + BL[0x84], "ba"],
                           [("xy", "z"), ("x", "y"), ("b", "a")]), 11, False),
    "plain bpe with merge splits": (
        lambda: plain_bpe(["<unk>", "a", "b", "c", "d", "ab", "bc", "abc", "abcd", "w"],
                          [("a", "b"), ("b", "c"), ("ab", "c"), ("a", "bc"), ("abc", "d")]),
        11, False),
    "wordpiece": (
        lambda: wordpiece(["[UNK]", "a", "b", "c", "ab", "##b", "##c", "##bc", "abc", "w", "##a"]),
        11, False),
    "wordpiece with another prefix and a word limit": (
        lambda: wordpiece(["[UNK]", "a", "b", "c", "ab", "@@b", "@@c", "@@a"], prefix="@@", max_chars=4),
        11, False),
    "unigram with byte fallback": (
        lambda: unigram([("<unk>", 0.0), ("▁", -2.0), ("a", -1.0), ("b", -1.5), ("ab", -1.2),
                         ("▁ab", -2.5), ("w", -3.0)] + fallback_pieces([0x61, 0x77, 0xE6, 0x97, 0xA5]),
                        True), 11, True),
    "unigram with byte pieces and no fallback": (
        lambda: unigram([("<unk>", 0.0)] + fallback_pieces(range(256)) +
                        [("▁", -2.0), ("a", -1.0), ("b", -1.5), ("ab", -1.2), ("w", -3.0)], False),
        11, True),
}


@pytest.mark.parametrize("name", CASES)
def test_saved_file_gives_the_same_ids(name, tmp_path):
    build, version, like_reference = CASES[name]
    reference = build()
    json_path, tkz_path = tmp_path / "t.json", tmp_path / "t.tkz"
    reference.save(str(json_path))
    original = vorix.Tokenizer.from_json(str(json_path))
    original.save(str(tkz_path))
    assert int.from_bytes(tkz_path.read_bytes()[4:8], "little") == version
    loaded = vorix.Tokenizer.from_file(str(tkz_path))
    for text in TEXTS:
        ids = original.encode(text, add_special_tokens=False).ids
        assert loaded.encode(text, add_special_tokens=False).ids == ids, text
        if like_reference:
            assert reference.encode(text, add_special_tokens=False).ids == ids, text
    # The loaded tokenizer saves the same file again.
    again = tmp_path / "again.tkz"
    loaded.save(str(again))
    assert again.read_bytes() == tkz_path.read_bytes()


def test_custom_split_pattern_is_not_kept(tmp_path):
    """The file keeps no split pattern: the saved tokenizer reloads without a pre-tokenizer."""
    t = byte_level(["ab"], [("a", "b")])
    t.pre_tokenizer = pre_tokenizers.Split(Regex("[0-9]+"), behavior="isolated")
    json_path, tkz_path = tmp_path / "t.json", tmp_path / "t.tkz"
    t.save(str(json_path))
    original = vorix.Tokenizer.from_json(str(json_path))
    original.save(str(tkz_path))
    loaded = vorix.Tokenizer.from_file(str(tkz_path))
    # With the pattern "ab12ab" is cut at the digits; without it the whole text is one piece.
    assert original.encode("ab12ab", add_special_tokens=False).ids == t.encode("ab12ab").ids
    t.pre_tokenizer = None
    assert loaded.encode("ab12ab", add_special_tokens=False).ids == t.encode("ab12ab").ids


def test_stored_byte_table_is_checked(tmp_path):
    """A version 12 file whose stored byte table names a token of another byte is refused."""
    build = CASES["sentencepiece byte token inside the fallback block"][0]
    json_path, tkz_path = tmp_path / "t.json", tmp_path / "t.tkz"
    build().save(str(json_path))
    vorix.Tokenizer.from_json(str(json_path)).save(str(tkz_path))
    data = bytearray(tkz_path.read_bytes())
    daac_start, daac_crc = (int.from_bytes(data[o:o + 4], "little") for o in (56, 60))
    entry = daac_start + 4 * ord("w")
    data[entry:entry + 4] = (2 + ord("x")).to_bytes(4, "little")  # <0x78>, the byte of "x"
    prefix_start = int.from_bytes(data[64:68], "little")
    data[60:64] = zlib.crc32(bytes(data[daac_start:prefix_start])).to_bytes(4, "little")
    assert daac_crc != int.from_bytes(data[60:64], "little")
    tkz_path.write_bytes(bytes(data))
    with pytest.raises(vorix.VorixError, match="^Invalid data: byte table names a token that is not that byte$"):
        vorix.Tokenizer.from_file(str(tkz_path))
