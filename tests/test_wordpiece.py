"""WordPiece tokenizers (BERT) from Python, against the `tokenizers` package on the real uncased
BERT tokenizer.json and the shared corpus, and small fixtures of our own.

vorix loads with padding and truncation off, so both are switched off on the package's side. Where
vorix departs on purpose (decode joins tokens without the package's clean-up), the difference is
tested."""

import json
from pathlib import Path

import pytest

import vorix

tokenizers = pytest.importorskip("tokenizers")

SHARED = Path(__file__).resolve().parents[2] / "shared" / "data"
BERT = SHARED / "tokenizers" / "bert.json"
needs_shared = pytest.mark.skipif(not BERT.exists(), reason="../shared (bert.json, corpus) is absent")


@pytest.fixture(scope="module")
def bert():
    return vorix.Tokenizer.from_json(str(BERT))


@pytest.fixture(scope="module")
def reference():
    tok = tokenizers.Tokenizer.from_file(str(BERT))
    tok.no_padding()
    tok.no_truncation()
    return tok


@pytest.fixture(scope="module")
def lines():
    out = []
    english = (SHARED / "corpus" / "english.txt").read_text(encoding="utf-8").splitlines()
    out += [line for line in english if line.strip()][::20]
    code = (SHARED / "corpus" / "code.py.txt").read_text(encoding="utf-8").splitlines()
    out += [line for line in code if line.strip()][::100]
    with (SHARED / "corpus" / "udhr.jsonl").open(encoding="utf-8") as f:
        out += [json.loads(line)["text"][:2000] for line in f if line.strip()]
    return out


def reference_offsets(reference, text):
    """The package's token offsets as byte offsets into vorix's normalized text. The package's
    normalizer puts spaces around CJK ideographs, which vorix's does not (its scanner splits them
    off instead), so each of the package's pieces is found in turn in the text without them."""
    plain = tokenizers.normalizers.BertNormalizer(
        clean_text=True, handle_chinese_chars=False, strip_accents=None, lowercase=True)
    normalized = plain.normalize_str(text).encode("utf-8")
    padded = reference.normalizer.normalize_str(text)
    offsets, cursor = [], 0
    for piece, _ in reference.pre_tokenizer.pre_tokenize_str(padded):
        at = normalized.index(piece.encode("utf-8"), cursor)
        cursor = at + len(piece.encode("utf-8"))
        offsets += [(at + s, at + e) for s, e in (t.offsets for t in reference.model.tokenize(piece))]
    return offsets


# vorix's normalizer takes these for nonspacing marks (newer Unicode data) and strips them, the
# package's keeps them: a named departure of the normalizer comparison, which moves offsets.
NEWER_NONSPACING = {"\uA9BD"} | {chr(cp) for cp in range(0x1E944, 0x1E94B)}


@needs_shared
def test_ids_tokens_and_offsets_agree_on_the_corpus(bert, reference, lines):
    compared = 0
    for line in lines:
        ours = bert.encode_with_offsets(line, add_special_tokens=False)
        theirs = reference.encode(line, add_special_tokens=False)
        assert ours.ids == theirs.ids, line[:80]
        assert ours.tokens == theirs.tokens, line[:80]
        assert bert.count_tokens(line) == len(theirs.ids)
        if NEWER_NONSPACING.isdisjoint(line):
            assert ours.offsets == reference_offsets(reference, line), line[:80]
            compared += 1
    assert compared > len(lines) - 5


@needs_shared
def test_offsets_of_continuations_and_unknown_words(bert, reference):
    text = "Unaffable xyzzyqqq internationalization \u2603\u2603 caf\u00e9"
    ours = bert.encode_with_offsets(text)
    assert ours.tokens[0] == "[CLS]" and ours.tokens[-1] == "[SEP]"
    assert ours.offsets[0] == (0, 0) and ours.offsets[-1] == (0, 0)
    assert "[UNK]" in ours.tokens and any(t.startswith("##") for t in ours.tokens)
    assert ours.offsets[1:-1] == reference_offsets(reference, text)


@needs_shared
def test_ideographs_stand_alone_in_the_bert_blocks(bert, reference):
    # As BERT defines its blocks, U+2A700 to U+2CEAF in one; `tokenizers` leaves out U+2B820 to
    # U+2B91F, where its ideograph joins the word (a difference the README names). Each code
    # point is assigned (unassigned ones are cleaned away).
    for cp in (0x3400, 0x4DBF, 0x4E00, 0x9FFF, 0xF900, 0x20000, 0x2A700, 0x2B81D, 0x2B920,
               0x2CEA1, 0x2CEB0, 0x2F800, 0x2FA1D):
        text = f"a{chr(cp)}b"
        ours = bert.encode(text, add_special_tokens=False).ids
        assert ours == reference.encode(text, add_special_tokens=False).ids, hex(cp)
    for cp in (0x2B820, 0x2B91F):
        text = f"a{chr(cp)}b"
        assert len(bert.encode(text, add_special_tokens=False).ids) == 3, hex(cp)
        assert len(reference.encode(text, add_special_tokens=False).ids) == 1, hex(cp)


@needs_shared
def test_special_tokens_pairs_and_batches(bert, reference, lines):
    sample = lines[:40]
    for a, b in zip(sample, sample[1:]):
        ours, theirs = bert.encode_pair(a, b), reference.encode(a, b)
        assert ours.ids == theirs.ids
        assert ours.type_ids == theirs.type_ids
        assert ours.special_tokens_mask == theirs.special_tokens_mask
    ours = bert.encode_batch(sample)
    theirs = reference.encode_batch(sample)
    assert [e.ids for e in ours] == [e.ids for e in theirs]
    assert [e.attention_mask for e in ours] == [e.attention_mask for e in theirs]
    assert bert.encode("hello world").tokens == ["[CLS]", "hello", "world", "[SEP]"]


@needs_shared
def test_decode_joins_wordpieces(bert, reference, lines):
    # The package's decoder without its clean-up (which glues punctuation back) and with the
    # unknown token kept: vorix skips only the post-processor's [CLS] and [SEP].
    reference.decoder = tokenizers.decoders.WordPiece(prefix="##", cleanup=False)
    unk = bert.token_to_id("[UNK]")
    for line in lines:
        ids = [i for i in bert.encode(line).ids if i != unk]
        assert bert.decode(ids) == reference.decode(ids, skip_special_tokens=True), line[:80]
    assert bert.decode(bert.encode("Hello, world! unaffable").ids) == "hello , world ! unaffable"
    assert bert.decode([bert.token_to_id("##ing")]) == "ing"
    assert bert.decode([101, 102]) == ""


def write_json(tmp_path, model, **extra):
    path = tmp_path / "tokenizer.json"
    path.write_text(json.dumps({"model": model, **extra}), encoding="utf-8")
    return str(path)


def test_fixture_without_type_cased_and_without_continuations(tmp_path):
    vocab = {"[UNK]": 0, "[CLS]": 1, "[SEP]": 2, "Hello": 3, "hello": 4, "##s": 5, ",": 6,
             "internationalization": 7}
    path = write_json(tmp_path, {"vocab": vocab, "continuing_subword_prefix": "##"},
                      post_processor={"type": "TemplateProcessing", "single": [
                          {"SpecialToken": {"id": "[CLS]"}}, {"Sequence": {"id": "A"}},
                          {"SpecialToken": {"id": "[SEP]"}}]})
    tok = vorix.Tokenizer.from_json(path)
    enc = tok.encode_with_offsets("Hello, hellos internationalization x")
    assert enc.tokens == ["[CLS]", "Hello", ",", "hello", "##s", "internationalization", "[UNK]", "[SEP]"]
    assert enc.offsets == [(0, 0), (0, 5), (5, 6), (7, 12), (12, 13), (14, 34), (35, 36), (0, 0)]
    assert tok.decode(enc.ids) == "Hello , hellos internationalization [UNK]"

    no_continuations = {"[UNK]": 0, "internationalization": 1, "a": 2}
    tok = vorix.Tokenizer.from_json(write_json(tmp_path, {"type": "WordPiece", "vocab": no_continuations}))
    assert tok.encode("internationalization a aa").ids == [1, 2, 0]


def test_vocabulary_ids_must_be_dense(tmp_path):
    path = write_json(tmp_path, {"type": "WordPiece", "vocab": {"[PAD]": 0, "a": 1, "[UNK]": 100}})
    with pytest.raises(vorix.VorixError, match="^Invalid format: vocab ids"):
        vorix.Tokenizer.from_json(path)
