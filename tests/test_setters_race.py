"""Setters racing readers: padding and truncation changed from several threads while others run
encode_batch and decode_batch. Nothing crashes or hangs, and every batch is valid under one whole
setting. VORIX_RACE_SECONDS lengthens the run (for a sanitizer build of the module)."""

import os
import threading
import time

import pytest

SECONDS = float(os.environ.get("VORIX_RACE_SECONDS", "1.5"))
TEXTS = ["hello", "the quick brown fox jumps over the lazy dog " * 3, "", "a b c d e f g h i j k"] * 4
TRUNCATIONS = [None, dict(max_length=12), dict(max_length=20, direction="left", stride=2)]
PADDINGS = [None, dict(length=48), dict(direction="left", pad_to_multiple_of=8), dict()]


def unpadded(enc):
    return [i for i, m in zip(enc.ids, enc.attention_mask) if m]


def valid_under_one_setting(batch, expected):
    """`expected[k][j]`: the ids of text j under truncation k, unpadded."""
    n = len(batch[0].ids)
    for enc in batch:
        m = enc.attention_mask
        if not (len(enc.ids) == len(m) == len(enc.type_ids) == len(enc.tokens)):
            return False
        pads = [i for i, bit in enumerate(m) if not bit]
        # Padding sits at one end, as pad id 0.
        if pads and pads != list(range(pads[0], len(m))) and pads != list(range(len(pads))):
            return False
        if any(enc.ids[i] != 0 for i in pads):
            return False
    padded = any(0 in enc.attention_mask for enc in batch)
    if padded and any(len(enc.ids) != n for enc in batch):
        return False
    return any([unpadded(e) for e in batch] == ids for ids in expected)


def test_setters_racing_batches(tiny):
    import vorix

    from conftest import TINY

    ref = vorix.Tokenizer.from_json(str(TINY))
    expected = []
    for t in TRUNCATIONS:
        ref.no_truncation() if t is None else ref.enable_truncation(**t)
        expected.append([ref.encode(x).ids for x in TEXTS])
    plain = [ref.encode(x, add_special_tokens=False).ids for x in TEXTS]
    decoded = [ref.decode(ids) for ids in plain]

    deadline = time.monotonic() + SECONDS
    failures, counts = [], {"encode": 0, "decode": 0, "set": 0}
    lock = threading.Lock()

    def guarded(body):
        def run():
            try:
                while time.monotonic() < deadline:
                    body()
            except BaseException as e:  # noqa: BLE001 - reported below
                failures.append(e)

        return run

    def encoder():
        batch = tiny.encode_batch(TEXTS)
        if not valid_under_one_setting(batch, expected):
            failures.append(AssertionError([e.ids for e in batch]))
        with lock:
            counts["encode"] += 1

    def decoder():
        if tiny.decode_batch(plain) != decoded:
            failures.append(AssertionError("decode_batch changed under a setter"))
        with lock:
            counts["decode"] += 1

    def setter(seed):
        k = [seed]

        def body():
            k[0] += 1
            t, p = TRUNCATIONS[k[0] % 3], PADDINGS[(k[0] // 3) % 4]
            tiny.no_truncation() if t is None else tiny.enable_truncation(**t)
            tiny.no_padding() if p is None else tiny.enable_padding(**p)
            with lock:
                counts["set"] += 1

        return body

    targets = [encoder] * 3 + [decoder] * 2 + [setter(s) for s in range(3)]
    threads = [threading.Thread(target=guarded(t), daemon=True) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join(SECONDS + 120)
    assert not any(t.is_alive() for t in threads), "threads did not finish: deadlock"
    if failures:
        raise failures[0]
    assert min(counts.values()) > 0, counts


@pytest.mark.parametrize("setting", PADDINGS[1:])
def test_a_batch_under_each_padding_is_valid(tiny, setting):
    # The checker itself accepts what a quiet tokenizer gives.
    import vorix
    from conftest import TINY

    ref = vorix.Tokenizer.from_json(str(TINY))
    expected = [[ref.encode(x).ids for x in TEXTS]]
    tiny.enable_padding(**setting)
    assert valid_under_one_setting(tiny.encode_batch(TEXTS), expected)
