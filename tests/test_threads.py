"""Several Python threads on one tokenizer: encodes run together, setters never deadlock or
starve, and every operation sees one whole setting."""

import os
import signal
import subprocess
import sys
import threading
import time
import traceback

import pytest

LONG = "The quick brown fox jumps over the lazy dog. " * 20_000  # ~900 kB: a long read


def run_threads(targets, timeout=120):
    """Starts and joins the threads; a thread still alive after `timeout` means a deadlock."""
    errors = []

    def wrap(fn):
        def body():
            try:
                fn()
            except BaseException as e:  # noqa: BLE001 - reported below
                errors.append(e)

        return body

    threads = [threading.Thread(target=wrap(fn), daemon=True) for fn in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout)
    assert not any(t.is_alive() for t in threads), "threads did not finish: deadlock"
    if errors:
        raise errors[0]


def test_setter_during_long_batch(tiny):
    tiny.enable_padding()
    batch_started = threading.Event()
    results = {}

    def batch():
        batch_started.set()
        results["batch"] = tiny.encode_batch([LONG, "short", LONG[:5000]] * 2)

    def setter():
        batch_started.wait()
        tiny.no_padding()
        results["padding"] = tiny.padding

    run_threads([batch, setter])
    assert results["padding"] is None
    assert len(results["batch"]) == 6


def test_setters_are_not_starved_by_readers(tiny):
    stop = threading.Event()
    text = LONG[:200_000]
    setter_rounds = []

    def reader():
        while not stop.is_set():
            tiny.count_tokens(text)
            tiny.encode(text[:2000])

    def setter():
        try:
            for i in range(20):
                tiny.enable_truncation(1000 + i)
                tiny.enable_padding(pad_id=i)
                tiny.no_padding()
                setter_rounds.append(i)
        finally:
            stop.set()

    run_threads([reader] * 4 + [setter])
    assert setter_rounds == list(range(20))
    assert tiny.truncation["max_length"] == 1019


def test_each_operation_sees_one_whole_setting(tiny):
    text = "The quick brown fox jumps over the lazy dog " * 40
    full = tiny.encode(text).ids
    allowed = {tuple(full), tuple(full[:9] + full[-1:])}
    seen = set()
    stop = threading.Event()

    def reader():
        while not stop.is_set():
            seen.add(tuple(tiny.encode(text).ids))

    def toggler():
        try:
            for _ in range(300):
                tiny.enable_truncation(10)
                tiny.no_truncation()
        finally:
            stop.set()

    run_threads([reader, reader, toggler])
    assert seen <= allowed


def test_many_readers_and_a_setter_all_finish(tiny):
    calls = ["encode", "count_tokens", "encode_batch", "decode_batch"]
    ids = tiny.encode(LONG[:50_000], False).ids
    want = {
        "encode": tiny.encode(LONG[:50_000]).ids,
        "count_tokens": tiny.count_tokens(LONG[:50_000]),
    }
    outcomes = []

    def make(name):
        def body():
            for _ in range(3):
                if name == "encode":
                    outcomes.append(tiny.encode(LONG[:50_000]).ids == want["encode"])
                elif name == "count_tokens":
                    outcomes.append(tiny.count_tokens(LONG[:50_000]) == want["count_tokens"])
                elif name == "encode_batch":
                    outcomes.append(len(tiny.encode_batch([LONG[:20_000]] * 8)) == 8)
                else:
                    outcomes.append(tiny.decode_batch([ids, ids]) == [LONG[:50_000]] * 2)

        return body

    def setter():
        for _ in range(30):
            tiny.enable_padding(length=4)
            tiny.no_padding()

    run_threads([make(n) for n in calls] * 2 + [setter])
    assert outcomes and all(outcomes)


def _count_in_child(args):
    path, texts = args
    import vorix as child_vorix  # already imported in the forked parent

    return child_vorix.Tokenizer.from_json(path).count_tokens_batch(texts)


@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded:DeprecationWarning")
def test_forked_child_runs_batches_after_the_parent_did(tiny):
    # The parent's worker threads do not exist in a forked child: its batches must still finish.
    import multiprocessing

    from conftest import TINY

    texts = [f"hello world {i}" for i in range(2000)]
    expected = tiny.count_tokens_batch(texts)
    with multiprocessing.get_context("fork").Pool(2) as pool:
        results = pool.map_async(_count_in_child, [(str(TINY), texts)] * 4).get(timeout=60)
    assert results == [expected] * 4


def test_batch_reads_its_texts_while_another_thread_replaces_them(tiny):
    # The batch reads the texts in place with the interpreter lock released; a thread that empties
    # the list meanwhile (freeing texts nothing else holds) must not change what it encodes.
    texts = [("line %d of the batch, " % i) * 40 for i in range(3000)]
    want = [tiny.encode(t).ids for t in texts]
    stop = threading.Event()

    def replace():
        while not stop.is_set():
            for i in range(len(texts)):
                texts[i] = "x"

    replacer = threading.Thread(target=replace, daemon=True)
    got = []
    try:
        replacer.start()
        for _ in range(3):
            texts[:] = [("line %d of the batch, " % i) * 40 for i in range(3000)]
            got.append([e.ids for e in tiny.encode_batch(texts)])
    finally:
        stop.set()
        replacer.join(30)
    # Each call saw the list as it was when the call began, texts or "x" in each place.
    x = tiny.encode("x").ids
    for ids in got:
        assert all(g == w or g == x for g, w in zip(ids, want))
        assert ids.count(x) < len(ids)


def _wait_for_child(pid, timeout=60):
    """The child's exit status, or None when it was still running after `timeout` (it hung and
    is killed)."""
    deadline = time.monotonic() + timeout
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return None
        time.sleep(0.01)


def _use_in_child(tok, text, want_ids):
    """Body of a forked child: every setter and encode must finish. Exits 0 when all do as they
    should, 1 on a wrong result; a hang ends the child by SIGALRM."""
    signal.alarm(30)  # SIGALRM's default action ends the process
    try:
        tok.enable_truncation(4)
        assert len(tok.encode(text).ids) == 4
        tok.no_truncation()
        tok.enable_padding(length=len(want_ids) + 3)
        assert tok.encode_batch([text])[0].ids[: len(want_ids)] == want_ids
        tok.no_padding()
        assert tok.encode(text).ids == want_ids
        assert tok.padding is None and tok.truncation is None
    except BaseException:
        traceback.print_exc()
        os._exit(1)
    os._exit(0)


def _encode_long(tok, stop):
    while not stop.is_set():
        tok.encode(LONG)


def _switch_padding(tok, stop):
    while not stop.is_set():
        tok.enable_padding(length=4)
        tok.no_padding()


@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded:DeprecationWarning")
@pytest.mark.parametrize(
    "workers",
    [
        # Readers inside at the fork: the child's setters must not wait for them.
        [_encode_long, _encode_long],
        # A setter waiting for the readers, or storing, at the fork: the child's encodes must
        # not wait behind it, nor its setters.
        [_encode_long, _switch_padding],
    ],
    ids=["readers", "readers and a writer"],
)
def test_forked_child_is_not_held_by_the_parents_threads(tiny, workers):
    text = "hello world, the child encodes this"
    want_ids = tiny.encode(text).ids
    stop = threading.Event()
    threads = [threading.Thread(target=w, args=(tiny, stop), daemon=True) for w in workers]
    for t in threads:
        t.start()
    statuses = []
    try:
        for _ in range(5):
            time.sleep(0.02)  # let the workers get inside the lock
            pid = os.fork()
            if pid == 0:
                _use_in_child(tiny, text, want_ids)
            statuses.append(_wait_for_child(pid))
    finally:
        stop.set()
        for t in threads:
            t.join(60)
    assert statuses == [0] * 5, "a child hung (None, or 14 for SIGALRM) or failed (256)"


_DAEMONS_AT_EXIT = """
import sys, threading, time, vorix
tok = vorix.Tokenizer.from_json(sys.argv[1])
long_text = "The quick brown fox jumps over the lazy dog. " * 20_000
lines = ["The quick brown fox jumps over the lazy dog."] * 20_000
def work():
    while True:
        tok.encode(long_text)
        tok.encode_batch(lines)
        tok.count_tokens_batch(lines)
for _ in range(3):
    threading.Thread(target=work, daemon=True).start()
time.sleep(float(sys.argv[2]))
"""


def test_interpreter_exits_cleanly_while_daemon_threads_encode():
    """Daemon threads that come back from the released lock while the interpreter shuts down
    must not abort the process."""
    from conftest import TINY

    for delay in ("0.05", "0.1", "0.2", "0.3", "0.15", "0.25"):
        done = subprocess.run(
            [sys.executable, "-c", _DAEMONS_AT_EXIT, str(TINY), delay],
            capture_output=True, text=True, timeout=120,
        )
        assert done.returncode == 0, (delay, done.returncode, done.stderr[-2000:])
