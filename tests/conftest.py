from pathlib import Path

import pytest

import vorix

HERE = Path(__file__).resolve().parent
TINY = HERE / "data" / "tiny_tokenizer.json"
SHARED_TOKENIZERS = HERE.parent.parent / "shared" / "data" / "tokenizers"


@pytest.fixture
def tiny():
    """A fresh byte-level BPE tokenizer: [PAD] 0, [CLS] 1, [SEP] 2, a [CLS] ... [SEP] template."""
    return vorix.Tokenizer.from_json(str(TINY))


@pytest.fixture(scope="session")
def tiny_reference():
    tokenizers = pytest.importorskip("tokenizers")
    return tokenizers.Tokenizer.from_file(str(TINY))


@pytest.fixture
def gpt2():
    path = SHARED_TOKENIZERS / "gpt2.json"
    if not path.exists():
        pytest.skip(f"{path} is absent (needs ../shared)")
    return vorix.Tokenizer.from_json(str(path))


def all_lists(encoding):
    return (
        encoding.ids,
        encoding.tokens,
        encoding.special_tokens_mask,
        encoding.attention_mask,
        encoding.type_ids,
        encoding.offsets,
    )
