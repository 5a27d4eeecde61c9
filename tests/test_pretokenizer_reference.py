"""The hand-written scanner kinds against the `tokenizers` pre-tokenizers of the split patterns
that select them, on the shared corpus. Every region where the pieces differ must be explained by
one of the scanners' deliberate departures (pretokenizer_reference.DEPARTURES); the summary names
them, and `python tests/pretokenizer_reference.py CLI` lists every differing line with its
departures.

The scanners' pieces come from the piece printer bench/pretokenize_pieces, found through
VORIX_PIECES_CLI or in build/bench/.
"""

import os
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import pytest

import pretokenizer_reference as ref

ROOT = Path(__file__).resolve().parents[1]


def _cli():
    path = os.environ.get("VORIX_PIECES_CLI") or str(ROOT / "build" / "bench" / "pretokenize_pieces")
    return path if Path(path).exists() else None


def _compare_kind(cli, kind):
    texts = ref.corpus_texts()
    return ref.compare(cli, kind, texts, ref.load_classes(cli, texts))


@pytest.fixture(scope="module")
def comparisons():
    cli = _cli()
    if cli is None:
        pytest.skip("the piece printer pretokenize_pieces is not built (build/bench/)")
    if not (ref.CORPUS / "udhr.jsonl").exists() or not ref.TOKENIZERS.exists():
        pytest.skip(f"the shared corpus and tokenizers are absent ({ref.SHARED})")
    workers = max(1, min(len(ref.KINDS), os.cpu_count() or 1))
    with ProcessPoolExecutor(workers) as pool:
        results = pool.map(_compare_kind, [cli] * len(ref.KINDS), ref.KINDS)
        return dict(zip(ref.KINDS, results))


@pytest.mark.parametrize("kind", ref.KINDS)
def test_every_difference_is_a_named_departure(comparisons, kind):
    r = comparisons[kind]
    summary = ", ".join(f"{name}: {n}" for name, n in r.by_departure.most_common())
    print(f"{kind}: {r.regions} differing regions on {r.lines} lines ({summary})")
    assert not r.unexplained, (
        f"{len(r.unexplained)} differences no departure explains:\n"
        + "\n".join(r.unexplained[:20]))
