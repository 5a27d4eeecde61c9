"""Side-by-side benchmark of vorix against its peers on the real tokenizers and corpus.

    .venv/bin/python bench/bench.py [--quick] [--tokenizers gpt2,llama3] [--json out.json]

Peers: the `tokenizers` package loading the same tokenizer.json; `tiktoken` built offline from the
file's byte-level vocabulary, split pattern and added tokens; `bpe-openai` and `quicktok` with their
own bundled vocabularies, on the rows where those vocabularies give the same ids; `nanotoken`
(WordPiece only) loading the same tokenizer.json. Every row is
measured in one run, several repetitions each, and the median is reported; the ids that were timed
are compared with vorix's so that a fast wrong answer shows up as differences.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Callable

ROOT = Path(__file__).resolve().parent.parent
SHARED = ROOT.parent / "shared" / "data"
TOKENIZER_NAMES = ["gpt2", "llama3", "gpt4o", "qwen3", "llama2", "unigram_t5", "bert"]
SENTENCE = "The quick brown fox jumps over the lazy dog, and then it naps in the sun."

# The GPT-2 split pattern (tokenizer.json's ByteLevel pre-tokenizer uses it built in).
GPT2_PATTERN = r"""'(?:[sdmt]|ll|ve|re)| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+"""

# Bundled vocabularies of the exact-BPE peers that may match a shared tokenizer.
QUICKTOK_MATCH = {"llama3": "llama3", "gpt4o": "o200k_base", "qwen3": "qwen3"}
BPE_OPENAI_MATCH = {"gpt4o": "o200k_base"}
# The same Unigram models in the sentencepiece library's own format, beside the tokenizer.json.
SPIECE_MODELS = {"unigram_t5": "unigram_t5.spiece.model"}
# bpe-openai would download r50k_base for GPT-2: it does not run offline there.
OFFLINE_GAPS = {"gpt2": "bpe-openai: r50k_base is not bundled and would be downloaded; no row"}


def progress(msg: str) -> None:
    print(f"[{time.strftime('%H:%M:%S')}] {msg}", file=sys.stderr, flush=True)


def median_time(fn: Callable[[], Any], reps: int) -> float:
    fn()  # warm-up
    times = []
    for _ in range(reps):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def median_time_new_strs(fn: Callable[[list[str]], Any], texts: list[str], reps: int) -> float:
    """Times fn on copies of the texts made afresh (untimed) for every call, after one warm-up."""
    times = []
    for _ in range(reps + 1):
        fresh = [t.encode("utf-8").decode("utf-8") for t in texts]
        t0 = time.perf_counter()
        fn(fresh)
        times.append(time.perf_counter() - t0)
    return statistics.median(times[1:])


# ----------------------------------------------------------------------------------------------
# Texts


def load_corpus(quick: bool) -> dict[str, list[str]]:
    """Documents per corpus: english.txt and code.py.txt whole, udhr one document per language."""
    corpus = SHARED / "corpus"
    docs = {
        "english": [(corpus / "english.txt").read_text(encoding="utf-8")],
        "code": [(corpus / "code.py.txt").read_text(encoding="utf-8")],
        "udhr": [json.loads(line)["text"] for line in (corpus / "udhr.jsonl").open(encoding="utf-8")],
    }
    if quick:
        docs["english"] = [docs["english"][0][:100_000]]
        docs["code"] = [docs["code"][0][:100_000]]
        docs["udhr"] = docs["udhr"][::10]
    return docs


def lines_of(docs: list[str]) -> list[str]:
    return [line for doc in docs for line in doc.splitlines() if line]


def size_mb(texts: list[str]) -> float:
    return sum(len(t.encode("utf-8")) for t in texts) / 1e6


# ----------------------------------------------------------------------------------------------
# Peers


def byte_level_decoder() -> dict[str, int]:
    """The GPT-2 byte-to-unicode alphabet, inverted: printable stand-in -> byte."""
    bs = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) + list(
        range(ord("®"), ord("ÿ") + 1)
    )
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return {chr(c): b for b, c in zip(bs, cs)}


def split_pattern(spec: dict) -> str | None:
    pre = spec.get("pre_tokenizer") or {}
    steps = pre.get("pretokenizers", [pre])
    for step in steps:
        if step.get("type") == "Split":
            return step["pattern"].get("Regex")
    for step in steps:
        if step.get("type") == "ByteLevel" and step.get("use_regex", True):
            return GPT2_PATTERN
    return None


def build_tiktoken(name: str, spec: dict):
    """tiktoken.Encoding from the file itself: never downloads anything."""
    import tiktoken

    model = spec["model"]
    pattern = split_pattern(spec)
    if model.get("type") != "BPE" or pattern is None or model.get("byte_fallback"):
        return None
    alphabet = byte_level_decoder()
    ranks = {}
    for token, rank in model["vocab"].items():
        try:
            ranks[bytes(alphabet[ch] for ch in token)] = rank
        except KeyError:
            return None
    rank_values = set(ranks.values())
    specials = {t["content"]: t["id"] for t in spec.get("added_tokens", []) if t["id"] not in rank_values}
    return tiktoken.Encoding(name=f"bench-{name}", pat_str=pattern, mergeable_ranks=ranks, special_tokens=specials)


@dataclass
class Peer:
    name: str
    encode: Callable[[str], list[int]]
    count: Callable[[str], int] | None = None
    encode_batch: Callable[[list[str]], list[list[int]]] | None = None
    decode: Callable[[list[int]], str] | None = None
    note: str = ""


def make_peers(name: str, path: Path, spec: dict, sample: list[str], reference: Callable[[str], list[int]]) -> tuple[list[Peer], list[str]]:
    """The peers of one tokenizer, and notes on peers that could not run or do not match."""
    peers: list[Peer] = []
    notes: list[str] = []
    threads = os.cpu_count() or 1

    import tokenizers

    hf = tokenizers.Tokenizer.from_file(str(path))
    hf.no_padding()  # vorix loads with both off (bert.json sets them)
    hf.no_truncation()
    peers.append(
        Peer(
            "tokenizers",
            encode=lambda t: hf.encode(t, add_special_tokens=False).ids,
            count=lambda t: len(hf.encode(t, add_special_tokens=False).ids),
            encode_batch=lambda ts: [e.ids for e in hf.encode_batch(ts, add_special_tokens=False)],
            decode=lambda ids: hf.decode(ids, skip_special_tokens=False),
        )
    )

    try:
        tk = build_tiktoken(name, spec)
    except Exception as exc:  # a peer that cannot run is reported, not dropped silently
        tk = None
        notes.append(f"tiktoken: cannot be built from {path.name}: {exc}")
    if tk is None:
        notes.append(f"tiktoken: not a byte-level BPE with a split pattern ({name}); no row")
    else:
        peers.append(
            Peer(
                "tiktoken",
                encode=lambda t: tk.encode(t, allowed_special="all"),
                count=lambda t: len(tk.encode(t, allowed_special="all")),
                encode_batch=lambda ts: tk.encode_batch(ts, num_threads=threads, allowed_special="all"),
                decode=tk.decode,
            )
        )

    def matching(peer_name: str, encode: Callable[[str], list[int]]) -> bool:
        bad = sum(1 for t in sample if encode(t) != reference(t))
        if bad:
            notes.append(f"{peer_name}: its bundled vocabulary gives other ids on {bad}/{len(sample)} sample texts; no row")
        return bad == 0

    if spec.get("model", {}).get("type") == "WordPiece":
        try:
            import nanotoken

            nt = nanotoken.Tokenizer(str(path))
            peers.append(
                Peer(
                    "nanotoken",
                    encode=lambda t: nt.encode(t, add_special_tokens=False).tolist(),
                    count=lambda t: len(nt.encode(t, add_special_tokens=False)),
                    encode_batch=lambda ts: nt.encode_batch_list(ts, add_special_tokens=False),
                    decode=lambda ids: nt.decode(ids),
                )
            )
        except Exception as exc:
            notes.append(f"nanotoken: cannot run: {exc}")

    if name in QUICKTOK_MATCH:
        try:
            import quicktok

            q = quicktok.get_encoding(QUICKTOK_MATCH[name])
            if matching("quicktok", q.encode_ordinary):
                peers.append(
                    Peer(
                        "quicktok",
                        encode=q.encode_ordinary,
                        count=q.count if hasattr(q, "count") else None,
                        encode_batch=lambda ts: q.encode_batch(ts, threads, False),
                        decode=q.decode,
                    )
                )
        except Exception as exc:
            notes.append(f"quicktok: cannot run offline: {exc}")
    if name in SPIECE_MODELS:
        try:
            import sentencepiece

            sp = sentencepiece.SentencePieceProcessor(model_file=str(path.parent / SPIECE_MODELS[name]))
            peers.append(
                Peer(
                    "sentencepiece",
                    encode=sp.encode,
                    count=lambda t: len(sp.encode(t)),
                    encode_batch=lambda ts: sp.encode(ts, num_threads=threads),
                    decode=sp.decode,
                )
            )
        except Exception as exc:
            notes.append(f"sentencepiece: cannot run: {exc}")
    if name in OFFLINE_GAPS:
        notes.append(OFFLINE_GAPS[name])
    if name in BPE_OPENAI_MATCH:
        try:
            import bpe_openai

            b = bpe_openai.get_encoding(BPE_OPENAI_MATCH[name])
            if matching("bpe-openai", b.encode_ordinary):
                peers.append(
                    Peer(
                        "bpe-openai",
                        encode=b.encode_ordinary,
                        count=lambda t: len(b.encode_ordinary(t)),
                        encode_batch=b.encode_ordinary_batch,
                        decode=b.decode,
                    )
                )
        except Exception as exc:
            notes.append(f"bpe-openai: cannot run offline: {exc}")
    return peers, notes


# ----------------------------------------------------------------------------------------------
# Rows
#
# Each row says in its name how it runs: "[1 thread]" is one call at a time on the calling thread
# for vorix and every peer (texts under vorix's long-text threshold of 10,000 bytes, which would
# otherwise take the long-text road on all cores); "[all cores]" lets everyone use every core;
# "[1 core]" runs in a subprocess pinned to one CPU (vorix's thread count follows the affinity
# mask). A row function takes a Bench and appends rows; @row_group registers it, in the order of
# the table. Adding a row is one such function (and, for a new peer, an entry in make_peers).


LONG_TEXT_BYTES = 10_000  # vorix's long-text threshold
DOC_BYTES = 4096  # the one-thread documents: cut well under the threshold


@dataclass
class Row:
    row: str
    tokenizer: str
    corpus: str
    unit: str  # "MB/s" (higher is better) or "us" / "ms" (lower is better)
    vorix: float
    peers: dict[str, float] = field(default_factory=dict)
    differences: dict[str, int] = field(default_factory=dict)

    def ratios(self) -> dict[str, float]:
        out = {}
        for peer, value in self.peers.items():
            if value and self.vorix:
                out[peer] = self.vorix / value if self.unit == "MB/s" else value / self.vorix
        return out

    def fastest(self) -> tuple[str, float] | None:
        """The fastest peer and vorix's ratio to it (above 1: vorix ahead)."""
        ratios = self.ratios()
        if not ratios:
            return None
        peer = min(ratios, key=ratios.get)
        return peer, ratios[peer]


def count_differences(mine: list[list[int]], theirs: list[list[int]]) -> int:
    return sum(1 for a, b in zip(mine, theirs) if list(a) != list(b)) + abs(len(mine) - len(theirs))


def cut_documents(docs: list[str], size: int = DOC_BYTES) -> list[str]:
    """Documents cut at line ends into texts of at most `size` UTF-8 bytes (a longer line alone is
    cut at characters)."""
    out: list[str] = []
    for doc in docs:
        current, current_bytes = [], 0
        for line in doc.splitlines(keepends=True):
            n = len(line.encode("utf-8"))
            if current and current_bytes + n > size:
                out.append("".join(current))
                current, current_bytes = [], 0
            if n > size:
                step = size // 4  # at most four bytes a character
                out.extend(line[i:i + step] for i in range(0, len(line), step))
                continue
            current.append(line)
            current_bytes += n
        if current:
            out.append("".join(current))
    assert all(len(t.encode("utf-8")) < LONG_TEXT_BYTES for t in out)
    return out


@dataclass
class Bench:
    """One tokenizer's measurements: vorix, its peers, the texts, and where rows go."""

    name: str
    path: Path
    spec: dict
    vx: Any
    peers: list[Peer]
    docs: dict[str, list[str]]
    reps: int
    rows: list[Row]
    notes: list[str]
    one_core: bool

    def encode(self, text: str) -> list[int]:
        return self.vx.encode(text, add_special_tokens=False).ids

    def note(self, msg: str) -> None:
        self.notes.append(f"{self.name}: {msg}")

    def throughput(self, row: str, corpus: str, texts: list[str], mine: Callable[[str], Any],
                   theirs: Callable[[Peer], Callable[[str], Any] | None], compare: bool = True) -> Row:
        """MB/s of one call per text, vorix and every peer that has the call; with `compare`, the
        results are checked against vorix's (ids or counts)."""
        mb = size_mb(texts)
        r = Row(row, self.name, corpus, "MB/s", mb / median_time(lambda: [mine(t) for t in texts], self.reps))
        mine_out = [mine(t) for t in texts] if compare else None
        for p in self.peers:
            fn = theirs(p)
            if fn is None:
                continue
            try:
                r.peers[p.name] = mb / median_time(lambda: [fn(t) for t in texts], self.reps)
                if mine_out is not None:
                    theirs_out = [fn(t) for t in texts]
                    if mine_out and isinstance(mine_out[0], int):
                        r.differences[p.name] = sum(1 for a, b in zip(mine_out, theirs_out) if a != b)
                    else:
                        r.differences[p.name] = count_differences(mine_out, theirs_out)
            except Exception as exc:  # a peer that refuses a text is reported, not timed
                r.peers.pop(p.name, None)
                self.note(f"{p.name} fails on {row} / {corpus}: {type(exc).__name__}: {exc}")
        self.rows.append(r)
        return r


ROW_GROUPS: list[Callable[[Bench], None]] = []


def row_group(fn: Callable[[Bench], None]) -> Callable[[Bench], None]:
    ROW_GROUPS.append(fn)
    return fn


@row_group
def load_rows(b: Bench) -> None:
    import tokenizers
    import vorix

    progress(f"{b.name}: loading")
    load_v = median_time(lambda: vorix.Tokenizer.from_json(str(b.path)), b.reps)
    load_hf = median_time(lambda: tokenizers.Tokenizer.from_file(str(b.path)), b.reps)
    b.rows.append(Row("load tokenizer.json", b.name, "-", "ms", load_v * 1e3, {"tokenizers": load_hf * 1e3}))
    # The binary file of the same tokenizer beside both JSON loads.
    with tempfile.TemporaryDirectory() as tmp:
        tkz = str(Path(tmp) / f"{b.name}.tkz")
        vorix.Tokenizer.from_json(str(b.path)).save(tkz)
        load_tkz = median_time(lambda: vorix.Tokenizer.from_file(tkz), b.reps)
    b.rows.append(Row("load .tkz", b.name, "-", "ms", load_tkz * 1e3,
                      {"tokenizers": load_hf * 1e3, "vorix json": load_v * 1e3}))


@row_group
def one_thread_rows(b: Bench) -> None:
    for corpus, texts in b.docs.items():
        progress(f"{b.name}: one thread, {corpus}")
        cut = cut_documents(texts)
        b.throughput("encode 4KB docs [1 thread]", corpus, cut, b.encode, lambda p: p.encode)
        b.throughput("encode lines [1 thread]", corpus, lines_of(texts), b.encode, lambda p: p.encode)
        b.throughput("count_tokens 4KB [1 thread]", corpus, cut, b.vx.count_tokens, lambda p: p.count)


@row_group
def first_pass_rows(b: Bench) -> None:
    # Every other row times texts seen before (a warm-up, then the repetitions). nanotoken keeps
    # the ids of every word it has seen, so there it times its memo rather than its encoder; here
    # each repetition loads fresh tokenizers and times their first pass over the texts, vorix and
    # peers alike. Only for WordPiece, where that peer is.
    import vorix

    if b.spec.get("model", {}).get("type") != "WordPiece":
        return

    def first_pass(make: Callable[[], Any], call: Callable[[Any, str], Any], texts: list[str]) -> float:
        times = []
        for _ in range(b.reps):
            obj = make()
            t0 = time.perf_counter()
            for t in texts:
                call(obj, t)
            times.append(time.perf_counter() - t0)
        return size_mb(texts) / statistics.median(times)

    def fresh_peer(name: str) -> Peer:
        return next(p for p in make_peers(b.name, b.path, b.spec, [], b.encode)[0] if p.name == name)

    calls = (
        ("encode 4KB docs, first pass [1 thread]", lambda vx, t: vx.encode(t, add_special_tokens=False).ids,
         lambda p, t: p.encode(t)),
        ("count_tokens 4KB, first pass [1 thread]", lambda vx, t: vx.count_tokens(t),
         lambda p, t: p.count(t) if p.count else None),
    )
    for corpus, texts in b.docs.items():
        progress(f"{b.name}: first pass, {corpus}")
        cut = cut_documents(texts)
        for label, mine, theirs in calls:
            r = Row(label, b.name, corpus, "MB/s",
                    first_pass(lambda: vorix.Tokenizer.from_json(str(b.path)), mine, cut))
            for p in b.peers:
                if label.startswith("count") and p.count is None:
                    continue
                r.peers[p.name] = first_pass(lambda name=p.name: fresh_peer(name), theirs, cut)
            b.rows.append(r)


@row_group
def latency_rows(b: Bench) -> None:
    progress(f"{b.name}: latency")
    calls = 2000 if b.reps < 5 else 10000

    def per_call(fn: Callable[[str], Any]) -> float:
        return median_time(lambda: [fn(SENTENCE) for _ in range(calls)], b.reps) / calls * 1e6

    b.rows.append(Row("one-sentence encode [1 thread]", b.name, "-", "us", per_call(b.encode),
                      {p.name: per_call(p.encode) for p in b.peers}))


@row_group
def whole_document_rows(b: Bench) -> None:
    # vorix takes texts of 10,000 bytes and more on its long-text road, on every core; the peers
    # encode one text on one thread.
    for corpus, texts in b.docs.items():
        progress(f"{b.name}: whole documents, {corpus}")
        b.throughput("encode docs [vorix all cores]", corpus, texts, b.encode, lambda p: p.encode)


@row_group
def batch_rows(b: Bench) -> None:
    all_lines = [line for texts in b.docs.values() for line in lines_of(texts)]
    progress(f"{b.name}: encode_batch on all cores ({len(all_lines)} lines)")
    mb = size_mb(all_lines)
    mine = [e.ids for e in b.vx.encode_batch(all_lines, add_special_tokens=False)]
    r = Row("encode_batch lines [all cores]", b.name, "all lines", "MB/s",
            mb / median_time(lambda: b.vx.encode_batch(all_lines, add_special_tokens=False), b.reps))
    for p in b.peers:
        if p.encode_batch is None:
            continue
        r.peers[p.name] = mb / median_time(lambda: p.encode_batch(all_lines), b.reps)
        if p.name in ("tokenizers", "tiktoken"):
            r.differences[p.name] = count_differences(mine, p.encode_batch(all_lines))
    tk = next((p for p in b.peers if p.name == "tiktoken"), None)
    if tk is not None:
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            r.peers["tiktoken thread pool"] = mb / median_time(lambda: list(pool.map(tk.encode, all_lines, chunksize=256)), b.reps)
    b.rows.append(r)

    # The same lines as new str objects on every call, as a program encoding text it has just read
    # has them: a str that is not ASCII holds no UTF-8 yet. (Above, every call gets the same
    # objects, which keep the UTF-8 the first call made for them.)
    r = Row("encode_batch new str [all cores]", b.name, "all lines", "MB/s",
            mb / median_time_new_strs(lambda ts: b.vx.encode_batch(ts, add_special_tokens=False), all_lines, b.reps))
    for p in b.peers:
        if p.encode_batch is not None:
            r.peers[p.name] = mb / median_time_new_strs(p.encode_batch, all_lines, b.reps)
    b.rows.append(r)

    if b.one_core:
        # The batch row, then the 4 KB documents on the one CPU.
        one_core_rows(b, "--one-core-batch", "encode_batch")


def one_core_rows(b: Bench, flag: str, what: str) -> None:
    """Runs this script with `flag` in a subprocess pinned to one CPU and adds the rows it prints,
    one JSON row a line."""
    progress(f"{b.name}: {what} on one core (subprocess pinned to one CPU)")
    out = subprocess.run(
        [sys.executable, __file__, flag, b.name, "--reps", str(b.reps)] + (["--quick"] if QUICK else []),
        capture_output=True, text=True, env={**os.environ, "RAYON_NUM_THREADS": "1"},
    )
    if out.returncode == 0:
        b.rows.extend(Row(**json.loads(line)) for line in out.stdout.strip().splitlines())
    else:
        b.note(f"one-core {what} failed: {out.stderr.strip()[-300:]}")


# Single pieces of 1 MB on the backtracking encoder: a run of one character (one piece through
# the split pattern), base64 and hex (the model alone on the raw bytes, as encode_bytes runs it;
# `tokenizers` with a ByteLevel step that does not split). vorix cuts such a piece among its
# threads and joins the chunks to the ids of one call; `tokenizers` encodes it on one thread.
LONG_PIECE_TOKENIZERS = {"gpt2", "gpt4o", "qwen3"}
LONG_PIECE_BYTES = 1_000_000


def long_piece_texts() -> dict[str, str]:
    import base64
    import random

    rng = random.Random(1)
    return {
        "run": "a" * LONG_PIECE_BYTES,
        "base64": base64.b64encode(rng.randbytes(LONG_PIECE_BYTES * 3 // 4)).decode()[:LONG_PIECE_BYTES],
        "hex": rng.randbytes(LONG_PIECE_BYTES // 2).hex(),
    }


def long_piece_calls(vx: Any) -> dict[str, Callable[[str], Any]]:
    return {
        "run": lambda t: vx.encode(t, add_special_tokens=False).ids,
        "base64": lambda t: vx.encode_bytes(t.encode()),
        "hex": lambda t: vx.encode_bytes(t.encode()),
    }


@row_group
def long_piece_rows(b: Bench) -> None:
    import tokenizers

    if b.name not in LONG_PIECE_TOKENIZERS:
        return
    whole = tokenizers.Tokenizer.from_file(str(b.path))
    raw = tokenizers.Tokenizer.from_file(str(b.path))
    raw.pre_tokenizer = tokenizers.pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False)
    theirs = {
        "run": lambda t: whole.encode(t, add_special_tokens=False).ids,
        "base64": lambda t: raw.encode(t, add_special_tokens=False).ids,
        "hex": lambda t: raw.encode(t, add_special_tokens=False).ids,
    }
    mine = long_piece_calls(b.vx)
    mb = LONG_PIECE_BYTES / 1e6
    # `tokenizers` takes about a second a megabyte here: fewer repetitions.
    peer_reps = max(1, b.reps // 3)
    for corpus, text in long_piece_texts().items():
        progress(f"{b.name}: long piece, {corpus}")
        r = Row("long piece 1MB [vorix all cores]", b.name, corpus, "MB/s",
                mb / median_time(lambda: mine[corpus](text), b.reps))
        r.peers["tokenizers"] = mb / median_time(lambda: theirs[corpus](text), peer_reps)
        r.differences["tokenizers"] = int(list(mine[corpus](text)) != list(theirs[corpus](text)))
        b.rows.append(r)
    if b.one_core:
        one_core_rows(b, "--one-core-long-pieces", "long pieces")


def one_core_long_pieces(name: str, reps: int) -> None:
    """vorix on the long pieces in a subprocess pinned to one CPU: one call a piece."""
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    import vorix

    vx = vorix.Tokenizer.from_json(str(SHARED / "tokenizers" / f"{name}.json"))
    mine = long_piece_calls(vx)
    for corpus, text in long_piece_texts().items():
        row = Row("long piece 1MB [1 core]", name, corpus, "MB/s",
                  LONG_PIECE_BYTES / 1e6 / median_time(lambda: mine[corpus](text), reps))
        print(json.dumps(row.__dict__))


@row_group
def decode_rows(b: Bench) -> None:
    progress(f"{b.name}: decode")
    for corpus, texts in b.docs.items():
        ids = [b.encode(t) for t in texts]
        mb = size_mb(texts)
        r = Row("decode [1 thread]", b.name, corpus, "MB/s", mb / median_time(lambda: [b.vx.decode(i) for i in ids], b.reps))
        for p in b.peers:
            if p.decode is None:
                continue
            try:
                r.peers[p.name] = mb / median_time(lambda: [p.decode(i) for i in ids], b.reps)
            except Exception as exc:
                b.note(f"{p.name} fails on decode / {corpus}: {type(exc).__name__}: {exc}")
        b.rows.append(r)


def bench_tokenizer(name: str, docs: dict[str, list[str]], reps: int, rows: list[Row], notes: list[str], one_core: bool) -> None:
    import vorix

    path = SHARED / "tokenizers" / f"{name}.json"
    spec = json.loads(path.read_text(encoding="utf-8"))
    vx = vorix.Tokenizer.from_json(str(path))
    v_encode = lambda t: vx.encode(t, add_special_tokens=False).ids  # noqa: E731
    sample = lines_of(docs["english"])[:200] + lines_of(docs["udhr"])[:200]
    peers, peer_notes = make_peers(name, path, spec, sample, v_encode)
    notes.extend(f"{name}: {n}" for n in peer_notes)
    b = Bench(name, path, spec, vx, peers, docs, reps, rows, notes, one_core)
    for group in ROW_GROUPS:
        if GROUPS is None or group.__name__.removesuffix("_rows") in GROUPS:
            group(b)


def one_core_batch(name: str, reps: int) -> None:
    """Runs in a subprocess pinned to one CPU, so every peer's threads share that core."""
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    import vorix

    path = SHARED / "tokenizers" / f"{name}.json"
    spec = json.loads(path.read_text(encoding="utf-8"))
    docs = load_corpus(QUICK)
    all_lines = [line for texts in docs.values() for line in lines_of(texts)]
    vx = vorix.Tokenizer.from_json(str(path))
    mb = size_mb(all_lines)
    peers, _ = make_peers(name, path, spec, [], lambda t: [])
    row = Row("encode_batch lines [1 core]", name, "all lines", "MB/s",
              mb / median_time(lambda: vx.encode_batch(all_lines, add_special_tokens=False), reps))
    for p in peers:
        if p.encode_batch is not None:
            row.peers[p.name] = mb / median_time(lambda: p.encode_batch(all_lines), reps)
    print(json.dumps(row.__dict__))
    # Documents of about 4 KB encoded one at a time on the one CPU.
    for corpus, texts in docs.items():
        pieces = four_kb_documents(texts)
        mb = size_mb(pieces)
        row = Row("encode 4KB docs [1 core]", name, corpus, "MB/s",
                  mb / median_time(lambda: [vx.encode(t, add_special_tokens=False) for t in pieces], reps))
        for p in peers:
            row.peers[p.name] = mb / median_time(lambda: [p.encode(t) for t in pieces], reps)
        print(json.dumps(row.__dict__))


def four_kb_documents(texts: list[str]) -> list[str]:
    """The texts cut into pieces of about 4 KB, at line ends where there are any."""
    out = []
    for text in texts:
        start = 0
        while start < len(text):
            end = text.find("\n", start + 4096)
            end = len(text) if end < 0 else end + 1
            out.append(text[start:end])
            start = end
    return out


# ----------------------------------------------------------------------------------------------
# Output


def print_table(rows: list[Row], notes: list[str]) -> None:
    peers = []
    for r in rows:
        for p in r.peers:
            if p not in peers:
                peers.append(p)
    header = f"{'row':32} {'tokenizer':10} {'corpus':9} {'unit':5} {'vorix':>9} {'fastest peer':>20} {'x':>6}"
    for p in peers:
        header += f" {p:>12} {'x':>6}"
    print(header)
    print("-" * len(header))
    for r in rows:
        line = f"{r.row:32} {r.tokenizer:10} {r.corpus:9} {r.unit:5} {r.vorix:9.2f}"
        best = r.fastest()
        line += f" {best[0]:>20} {best[1]:6.2f}" if best else f" {'-':>20} {'':>6}"
        ratios = r.ratios()
        for p in peers:
            if p in r.peers:
                diff = r.differences.get(p, 0)
                mark = "!" if diff else " "
                line += f" {r.peers[p]:12.2f} {ratios.get(p, 0):5.2f}{mark}"
            else:
                line += f" {'-':>12} {'':>6}"
        print(line)
    by_key = {(r.row, r.tokenizer, r.corpus): r for r in rows}
    for r in rows:
        one = by_key.get(("long piece 1MB [1 core]", r.tokenizer, r.corpus))
        if r.row == "long piece 1MB [vorix all cores]" and one is not None and one.vorix:
            print(f"long piece speed-up of all cores over one, {r.tokenizer} / {r.corpus}: vorix {r.vorix / one.vorix:.1f}x")
    for r in rows:
        one = by_key.get(("encode_batch lines [1 core]", r.tokenizer, r.corpus))
        if r.row == "encode_batch lines [all cores]" and one is not None:
            gains = "  ".join(f"{p} {r.peers[p] / one.peers[p]:.1f}x" for p in r.peers if one.peers.get(p))
            print(f"encode_batch speed-up of all cores over one, {r.tokenizer}: vorix {r.vorix / one.vorix:.1f}x  {gains}")
    print("\nx = vorix / peer for MB/s, peer / vorix for times: above 1 means vorix is ahead; "
          "'fastest peer' is the peer vorix leads least.")
    print("[1 thread]: one call at a time, texts under the long-text threshold; [all cores]: everyone on every core;")
    print("[vorix all cores]: whole documents, those of 10,000 bytes and more on vorix's long-text road on every core,")
    print("    the peers on one thread;")
    print("[1 core]: a subprocess pinned to one CPU.")
    print("! = the peer's ids differ from vorix's on some texts (counts in the JSON file).")
    behind = [r for r in rows if r.fastest() and r.fastest()[1] < 1.5 and r.row != "decode [1 thread]"]
    if behind:
        print("\nrows under 1.5x their fastest peer:")
        for r in behind:
            peer, ratio = r.fastest()
            print(f"  {r.row} / {r.tokenizer} / {r.corpus}: {ratio:.2f}x {peer}")
    for r in rows:
        for p, d in r.differences.items():
            if d:
                print(f"  {r.row} / {r.tokenizer} / {r.corpus}: {d} texts differ from {p}")
    for n in notes:
        print("note:", n)


QUICK = False
GROUPS: set[str] | None = None  # the row groups to run (--rows), all when None


def main() -> None:
    global QUICK, GROUPS
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="a slice of the corpus and fewer repetitions")
    ap.add_argument("--tokenizers", default=",".join(TOKENIZER_NAMES))
    ap.add_argument("--reps", type=int, default=0, help="repetitions per measurement (default 5, quick 3)")
    ap.add_argument("--json", default=str(ROOT / "bench" / "results.json"))
    ap.add_argument("--no-one-core", action="store_true", help="skip the one-core batch row")
    ap.add_argument("--rows", help="row groups to run, comma-separated: "
                    + ",".join(g.__name__.removesuffix("_rows") for g in ROW_GROUPS) + " (default all)")
    ap.add_argument("--one-core-batch", help=argparse.SUPPRESS)
    ap.add_argument("--one-core-long-pieces", help=argparse.SUPPRESS)
    args = ap.parse_args()
    QUICK = args.quick
    GROUPS = set(args.rows.split(",")) if args.rows else None
    reps = args.reps or (3 if args.quick else 5)
    if args.one_core_batch:
        one_core_batch(args.one_core_batch, reps)
        return
    if args.one_core_long_pieces:
        one_core_long_pieces(args.one_core_long_pieces, reps)
        return
    if not SHARED.is_dir():
        sys.exit(f"bench: {SHARED} is missing: the benchmark needs the shared tokenizers and corpus")
    docs = load_corpus(args.quick)
    rows: list[Row] = []
    notes: list[str] = []
    for name in args.tokenizers.split(","):
        bench_tokenizer(name, docs, reps, rows, notes, not args.no_one_core)
    print(f"\nvorix benchmark: {os.cpu_count()} cores, {reps} repetitions, medians\n")
    print_table(rows, notes)
    Path(args.json).write_text(
        json.dumps({"cores": os.cpu_count(), "reps": reps, "quick": args.quick,
                    "rows": [{**r.__dict__, "ratios": r.ratios(), "fastest": r.fastest()} for r in rows],
                    "notes": notes}, indent=1)
    )
    print(f"\nwritten: {args.json}")


if __name__ == "__main__":
    main()
