"""Unigram tokenizers against the `tokenizers` package: the real T5 file, and small models with
byte pieces, built with the package and saved as tokenizer.json."""

import json

import pytest

import vorix
from conftest import SHARED_TOKENIZERS

tokenizers = pytest.importorskip("tokenizers")

# Texts on which the Precompiled normalizer and vorix's NFKC approximation agree: single spaces,
# no trailing newline.
TEXTS = [
    "Hello world! How are you?",
    "The quick brown fox jumps over the lazy dog.",
    "Überprüfung der Größe: 3.5 km² für 12,99 €",
    "中文 测试 and ½ ﬁne",
    "x",
]


@pytest.fixture(scope="module")
def t5():
    path = SHARED_TOKENIZERS / "unigram_t5.json"
    if not path.exists():
        pytest.skip(f"{path} is absent (needs ../shared)")
    return vorix.Tokenizer.from_json(str(path)), tokenizers.Tokenizer.from_file(str(path))


def test_t5_encodes_like_the_package(t5):
    ours, theirs = t5
    for text in TEXTS:
        assert ours.encode(text, add_special_tokens=False).ids == theirs.encode(text, add_special_tokens=False).ids, text
        assert ours.count_tokens(text) == len(theirs.encode(text, add_special_tokens=False).ids)
    batch = [e.ids for e in ours.encode_batch(TEXTS, add_special_tokens=False)]
    assert batch == [e.ids for e in theirs.encode_batch(TEXTS, add_special_tokens=False)]
    pair = ours.encode_pair(TEXTS[0], TEXTS[1], add_special_tokens=False)
    assert pair.ids == ours.encode(TEXTS[0], add_special_tokens=False).ids + ours.encode(TEXTS[1], add_special_tokens=False).ids
    assert pair.type_ids == [0] * len(ours.encode(TEXTS[0], add_special_tokens=False).ids) + [1] * len(
        ours.encode(TEXTS[1], add_special_tokens=False).ids
    )


def test_t5_offsets_and_decode(t5):
    ours, theirs = t5
    text = "Hello world! How are you?"
    enc = ours.encode_with_offsets(text, add_special_tokens=False)
    normalized = "▁Hello▁world!▁How▁are▁you?".encode()
    assert b"".join(normalized[a:b] for a, b in enc.offsets) == normalized
    assert enc.tokens == theirs.encode(text, add_special_tokens=False).tokens
    # Mode 2: "▁" is a space and the leading one goes.
    assert ours.decode(enc.ids) == theirs.decode(enc.ids) == text
    assert ours.decode_batch([enc.ids, []]) == [text, ""]


def unigram_file(tmp_path, vocab, byte_fallback, name):
    model = tokenizers.models.Unigram(vocab, unk_id=0, byte_fallback=byte_fallback)
    tok = tokenizers.Tokenizer(model)
    tok.pre_tokenizer = tokenizers.pre_tokenizers.Metaspace()
    tok.decoder = tokenizers.decoders.Metaspace()
    path = tmp_path / f"{name}.json"
    tok.save(str(path))
    return vorix.Tokenizer.from_json(str(path)), tok


BYTE_VOCAB = (
    [("<unk>", 0.0), ("▁", -2.0), ("a", -3.0), ("b", -3.0), ("▁ab", -4.0), ("中", -8.0), ("ab", -5.0)]
    + [(f"<0x{b:02X}>", 0.0) for b in range(256)]
)


@pytest.mark.parametrize("byte_fallback", [False, True])
def test_byte_pieces_against_the_package(tmp_path, byte_fallback):
    ours, theirs = unigram_file(tmp_path, BYTE_VOCAB, byte_fallback, f"bytes{byte_fallback}")
    for text in ["中", "ab 中ab", "文", "a 文字 b", "€€ ab", "ab中€"]:
        expected = theirs.encode(text, add_special_tokens=False).ids
        assert ours.encode(text, add_special_tokens=False).ids == expected, text


def test_missing_byte_piece_stays_unknown(tmp_path):
    vocab = [("<unk>", 0.0), ("▁", -2.0), ("a", -3.0), ("<0xE2>", 0.0), ("<0x82>", 0.0)]
    ours, theirs = unigram_file(tmp_path, vocab, True, "partial")
    for text in ["a€a", "a€€"]:
        assert ours.encode(text, add_special_tokens=False).ids == theirs.encode(text, add_special_tokens=False).ids


def test_unknown_where_only_a_longer_token_starts(tmp_path):
    vocab = [("<unk>", 0.0), ("▁", -1.0), ("ab", -1.0), ("bc", -0.5)]
    ours, theirs = unigram_file(tmp_path, vocab, False, "reach")
    assert ours.encode("abc", add_special_tokens=False).ids == theirs.encode("abc", add_special_tokens=False).ids


def test_malformed_element_keeps_its_id_and_unk_id_is_checked(tmp_path):
    path = tmp_path / "m.json"
    path.write_text(json.dumps({"model": {"type": "Unigram", "unk_id": 0, "vocab": [["<unk>", 0.0], "x", ["b", -2]]}}))
    tok = vorix.Tokenizer.from_json(str(path))
    assert tok.vocab_size == 3
    assert tok.encode("b", add_special_tokens=False).ids == [2]
    path.write_text(json.dumps({"model": {"type": "Unigram", "unk_id": 5, "vocab": [["a", -1.0]]}}))
    with pytest.raises(vorix.VorixError, match="Invalid format: Unigram unk_id is outside the vocab"):
        vorix.Tokenizer.from_json(str(path))
