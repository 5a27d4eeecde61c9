"""Every line of the shared corpus through every shared tokenizer, against the `tokenizers`
package. The lines that may differ are the deliberate departures the README names (the
byte-level scanners' contraction rule and whitespace before a word, the Precompiled normalizer read
as NFKC, equal-score Unigram ties); the bounds below are their counts, so a change that makes
more lines differ fails here, whichever tokenizer and corpus it touches."""

import importlib.util
import sys
from pathlib import Path

import pytest

from conftest import SHARED_TOKENIZERS

pytest.importorskip("tokenizers")
TOOLS = Path(__file__).resolve().parent.parent / "tools"

# Lines that may differ, per tokenizer: english, code, udhr.
BOUNDS = {
    "gpt2": (0, 4, 220),
    "llama3": (2, 10, 370),
    "gpt4o": (2, 20, 609),
    "qwen3": (2, 10, 261),
    "llama2": (0, 0, 0),
    "bert": (0, 0, 0),
    "unigram_t5": (21, 6, 149),
}


def compare_corpus():
    spec = importlib.util.spec_from_file_location("compare_corpus", TOOLS / "compare_corpus.py")
    module = importlib.util.module_from_spec(spec)
    sys.modules["compare_corpus"] = module
    spec.loader.exec_module(module)
    return module


@pytest.mark.parametrize("name", sorted(BOUNDS))
def test_corpus_lines_agree_with_tokenizers(name):
    if not (SHARED_TOKENIZERS / f"{name}.json").exists():
        pytest.skip(f"{name}.json is absent (needs ../shared)")
    counts = compare_corpus().compare(name, shown=0)
    assert all(c <= b for c, b in zip(counts.values(), BOUNDS[name])), counts
