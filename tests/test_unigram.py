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


def as_package_offsets(normalized, offsets):
    """vorix's byte spans in `normalized`, a text that the Metaspace step built as "▁" + the
    normalized input with "▁" for its single spaces, as the package's character spans in the
    input: a span inside a character (a byte piece) widens to the whole character, and the
    leading "▁" stands on the first character, as the package places it."""
    char_at = []
    for i, ch in enumerate(normalized):
        char_at += [i] * len(ch.encode())
    char_at.append(len(normalized))
    spans = []
    for start, end in offsets:
        a = char_at[start]
        b = char_at[end - 1] + 1 if end > start else char_at[end]
        spans.append((max(a - 1, 0), max(b - 1, 1)))
    return spans


def check_offsets_against_package(ours, theirs, normalized, text):
    enc = ours.encode_with_offsets(text, add_special_tokens=False)
    expected = theirs.encode(text, add_special_tokens=False)
    assert enc.ids == expected.ids, text
    # The tokens tile the normalized text and end where it ends.
    ends = [0] + [end for _, end in enc.offsets]
    assert [start for start, _ in enc.offsets] == ends[:-1], text
    assert ends[-1] == len(normalized.encode()), text
    # A byte piece covers its own byte; the package gives it the span of the whole run of
    # characters that went to bytes.
    ours_spans = as_package_offsets(normalized, enc.offsets)
    for token, got, want in zip(expected.tokens, ours_spans, expected.offsets):
        if token.startswith("<0x"):
            assert want[0] <= got[0] < got[1] <= want[1], text
        else:
            assert got == want, text


# Characters that T5 has no token for ("{", "}", "~", CJK and other scripts), alone, in runs and
# between known ones; single spaces only, where both normalizers agree.
T5_UNKNOWN_TEXTS = [
    "{", "a{b c", "a{{}b", "中文 {x} 𝔘", "x {} y~", "~ 中 ~", "{" * 40 + " }", "ب ت ث",
]


def test_t5_unknown_tokens_cover_what_they_stand_for(t5):
    ours, theirs = t5
    for text in T5_UNKNOWN_TEXTS:
        normalized = "▁" + theirs.normalizer.normalize_str(text).replace(" ", "▁")
        check_offsets_against_package(ours, theirs, normalized, text)


@pytest.mark.parametrize("byte_fallback", [False, True])
def test_unknown_and_byte_piece_offsets_against_the_package(tmp_path, byte_fallback):
    vocab = [("<unk>", 0.0), ("▁", -2.0), ("a", -3.0), ("b", -3.0), ("▁ab", -4.0)]
    vocab += [("中", -8.0)]
    vocab += [(f"<0x{b:02X}>", 0.0) for b in range(0x80, 0x100)]  # no piece for ASCII bytes
    ours, theirs = unigram_file(tmp_path, vocab, byte_fallback, f"offsets{byte_fallback}")
    for text in ["中", "a{b", "ab 中{文}ab", "文字", "€€ ab", "ab中€~", "{{{ a"]:
        check_offsets_against_package(ours, theirs, "▁" + text.replace(" ", "▁"), text)


def test_t5_pieces_past_the_lattice_window_are_encoded_in_one_pass(t5, tmp_path):
    """A piece's lattice is let go in windows of 64 KiB: the ids stay those of one pass, with an
    unknown run one id however long, on every road and after a .tkz round trip."""
    ours, theirs = t5
    ours.save(str(tmp_path / "t5.tkz"))
    loaded = vorix.Tokenizer.from_file(str(tmp_path / "t5.tkz"))
    hug = "🤗" * 2_097_152  # 8 MiB; the package takes seconds on it, and gives [3, 2]
    for tok in (ours, loaded):
        assert tok.encode(hug, add_special_tokens=False).ids == [3, 2]
        assert tok.count_tokens(hug) == 2
    offsets = ours.encode_with_offsets(hug, add_special_tokens=False).offsets
    assert offsets == [(0, 3), (3, 3 + 4 * len(hug))]

    english = (SHARED_TOKENIZERS.parent / "corpus" / "english.txt").read_text(encoding="utf-8")
    texts = {
        "a run of an unknown character": "🤗" * 100_000,
        "text without spaces": "".join(english.split())[:300_000],
        "unknown characters between known ones": "ab{中}~🤗x" * 20_000,
        # Tokens cross every position: the lattice is let go where the best paths meet, or not
        # at all (dots, which tokens of several lengths tile in step).
        "digits": "1234567890" * 30_000,
        "dots": "." * 300_000,
    }
    for label, text in texts.items():
        expected = theirs.encode(text, add_special_tokens=False).ids
        assert ours.encode(text, add_special_tokens=False).ids == expected, label
        assert loaded.encode(text, add_special_tokens=False).ids == expected, label
        assert ours.count_tokens(text) == len(expected), label
        assert ours.encode_batch([text, "x"], add_special_tokens=False)[0].ids == expected, label
    text = texts["unknown characters between known ones"]
    check_offsets_against_package(ours, theirs, "▁" + text, text)
