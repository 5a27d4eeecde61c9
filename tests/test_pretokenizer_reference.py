"""The hand-written scanner kinds against the `tokenizers` pre-tokenizers of the split patterns
that select them, on the shared corpus. Every region where the pieces differ must be explained by
one of the scanners' deliberate departures (pretokenizer_reference.DEPARTURES); the summary names
them, and `python tests/pretokenizer_reference.py CLI` lists every differing line with its
departures.

A second test restates each kind's rows as one pattern with look-ahead over the scanners' own
character classes (pretokenizer_reference.rules_patterns) and requires exactly its pieces, on the
corpus and on random texts.

The scanners' pieces come from the piece printer bench/pretokenize_pieces, found through
VORIX_PIECES_CLI or in build/bench/.
"""

import multiprocessing
import os
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import pytest

import pretokenizer_reference as ref

ROOT = Path(__file__).resolve().parents[1]


def _cli():
    default = ROOT / "build" / "bench" / "pretokenize_pieces"
    path = os.environ.get("VORIX_PIECES_CLI") or str(default)
    return path if Path(path).exists() else None


@pytest.fixture(scope="module")
def comparisons():
    cli = _cli()
    if cli is None:
        pytest.skip("the piece printer pretokenize_pieces is not built (build/bench/)")
    if not (ref.CORPUS / "udhr.jsonl").exists() or not ref.TOKENIZERS.exists():
        pytest.skip(f"the shared corpus and tokenizers are absent ({ref.SHARED})")
    workers = max(1, min(len(ref.KINDS), os.cpu_count() or 1))
    # Fresh interpreters: a forked child would inherit the reference package's thread pool.
    context = multiprocessing.get_context("spawn")
    with ProcessPoolExecutor(workers, mp_context=context) as pool:
        results = pool.map(ref.check_kind, [cli] * len(ref.KINDS), ref.KINDS)
        return dict(zip(ref.KINDS, results))


@pytest.mark.parametrize("kind", ref.KINDS)
def test_every_difference_is_a_named_departure(comparisons, kind):
    r = comparisons[kind][0]
    summary = ", ".join(f"{name}: {n}" for name, n in r.by_departure.most_common())
    print(f"{kind}: {r.regions} differing regions on {r.lines} lines ({summary})")
    assert not r.unexplained, (
        f"{len(r.unexplained)} differences no departure explains:\n"
        + "\n".join(r.unexplained[:20]))


@pytest.mark.parametrize("kind", ref.KINDS)
def test_pieces_are_those_of_the_rules_pattern(comparisons, kind):
    """The scanner's rows restated as one pattern over the scanners' own classes give exactly the
    scanner's pieces, on the corpus and on random texts."""
    differences = comparisons[kind][1]
    assert not differences, f"{len(differences)} differences:\n" + "\n".join(differences[:20])
