"""Tokenizer.from_pretrained against a loopback Hub-compatible server.

No test touches the network or the user's cache: the `hub` fixture points HF_ENDPOINT at the
server and HF_HOME at a temporary folder, and has the client re-read its settings.
"""

import importlib
import os
import sys
import threading

import pytest

import vorix
from conftest import TINY
from hub_server import HubServer

huggingface_hub = pytest.importorskip("huggingface_hub")
import huggingface_hub.constants  # noqa: E402  (the package loads it lazily)

# Everything of the environment that steers the client.
CLIENT_VARIABLES = (
    "HF_ENDPOINT", "HF_HOME", "HF_HUB_CACHE", "HUGGINGFACE_HUB_CACHE", "HF_TOKEN", "HF_TOKEN_PATH",
    "HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE", "HF_HUB_ETAG_TIMEOUT", "HF_HUB_DOWNLOAD_TIMEOUT",
    "HF_HUB_DISABLE_TELEMETRY", "HF_HUB_DISABLE_IMPLICIT_TOKEN", "XDG_CACHE_HOME",
)

TOKEN = "hf_vorixTestTokenThatMustNeverShow"
TEXT = "[CLS]Hello world![SEP] The quick brown fox, caf\u00e9 \U0001f600"


class Hub:
    def __init__(self, server, home):
        self.server = server
        self.home = home

    def configure(self, **variables):
        """Sets client environment variables (None removes one) and has the client re-read them."""
        for name, value in variables.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        importlib.reload(huggingface_hub.constants)

    def cached_files(self):
        return sorted(p.name for p in self.home.rglob("*") if p.is_file() or p.is_symlink())


@pytest.fixture
def hub(tmp_path):
    saved = {name: os.environ.get(name) for name in CLIENT_VARIABLES}
    server = HubServer(tmp_path / "repos")
    h = Hub(server, tmp_path / "hf_home")
    for name in CLIENT_VARIABLES:
        os.environ.pop(name, None)
    h.configure(HF_ENDPOINT=server.endpoint, HF_HOME=str(h.home), HF_HUB_DISABLE_TELEMETRY="1")
    try:
        yield h
    finally:
        server.stop()
        h.configure(**saved)


@pytest.fixture
def fast_retries(monkeypatch):
    """The client retries a failed request for about a minute; the tests need seconds."""
    try:
        from huggingface_hub import file_download
        from huggingface_hub.utils import _http

        monkeypatch.setattr(file_download, "_ETAG_RETRY_TIMEOUT", 1)
        monkeypatch.setitem(_http.http_backoff.__kwdefaults__, "max_retries", 0)
    except (ImportError, AttributeError, KeyError, TypeError):
        pytest.skip("this huggingface_hub has no retry settings that the test knows")


def tiny_json():
    return TINY.read_bytes()


def tiny_tkz(tmp_path, damage=False):
    path = tmp_path / "tiny.tkz"
    vorix.Tokenizer.from_json(str(TINY)).save(str(path))
    data = bytearray(path.read_bytes())
    if damage:
        data[88 + 5] ^= 0x20  # token_data starts right after the 88-byte header
    return bytes(data)


def client_error(repo_id, filename):
    """The client's own message for a file it cannot get."""
    with pytest.raises(Exception) as caught:
        huggingface_hub.hf_hub_download(repo_id, filename)
    return str(caught.value)


def assert_same_as_json(tokenizer):
    reference = vorix.Tokenizer.from_json(str(TINY))
    assert tokenizer.encode(TEXT).ids == reference.encode(TEXT).ids
    assert tokenizer.vocab_size == reference.vocab_size


def test_repository_with_only_tokenizer_json(hub):
    hub.server.put("org/tiny", "tokenizer.json", tiny_json())
    tokenizer = vorix.Tokenizer.from_pretrained("org/tiny")
    assert_same_as_json(tokenizer)
    assert hub.server.files_requested() == ["org/tiny:tokenizer.tkz", "org/tiny:tokenizer.json"]
    # A missing tokenizer.tkz costs one request, not a retry loop.
    assert hub.server.count("org/tiny", "tokenizer.tkz") == 1


def test_alias_is_looked_up_case_folded_but_the_repository_keeps_its_case(hub):
    hub.server.put("BAAI/bge-base-en-v1.5", "tokenizer.json", tiny_json())
    assert_same_as_json(vorix.Tokenizer.from_pretrained("BAAI/bge-base-en-v1.5"))
    assert hub.server.files_requested() == [
        "BAAI/bge-base-en-v1.5:tokenizer.tkz",
        "vorixers/bge-base-en-v1.5:tokenizer.tkz",
        "BAAI/bge-base-en-v1.5:tokenizer.json",
    ]


def test_an_id_that_is_no_key_skips_the_alias_step(hub):
    hub.server.put("google-bert/bert-base-uncased", "tokenizer.json", tiny_json())
    vorix.Tokenizer.from_pretrained("google-bert/bert-base-uncased")
    assert hub.server.files_requested() == [
        "google-bert/bert-base-uncased:tokenizer.tkz",
        "google-bert/bert-base-uncased:tokenizer.json",
    ]


def test_repository_with_its_own_tkz(hub, tmp_path):
    hub.server.put("org/tiny", "tokenizer.tkz", tiny_tkz(tmp_path))
    hub.server.put("org/tiny", "tokenizer.json", tiny_json())
    tokenizer = vorix.Tokenizer.from_pretrained("org/tiny")
    # The added tokens [CLS] and [SEP] come from the repository's tokenizer.json.
    assert_same_as_json(tokenizer)
    assert hub.server.files_requested() == ["org/tiny:tokenizer.tkz", "org/tiny:tokenizer.json"]


def test_alias_tkz_with_added_tokens_from_the_named_repository(hub, tmp_path):
    hub.server.put("BAAI/bge-base-en-v1.5", "tokenizer.json", tiny_json())
    hub.server.put("vorixers/bge-base-en-v1.5", "tokenizer.tkz", tiny_tkz(tmp_path))
    tokenizer = vorix.Tokenizer.from_pretrained("BAAI/bge-base-en-v1.5")
    assert_same_as_json(tokenizer)
    assert hub.server.files_requested() == [
        "BAAI/bge-base-en-v1.5:tokenizer.tkz",
        "vorixers/bge-base-en-v1.5:tokenizer.tkz",
        "BAAI/bge-base-en-v1.5:tokenizer.json",
    ]


def test_damaged_tkz_is_an_error_and_tokenizer_json_is_not_tried(hub, tmp_path):
    hub.server.put("org/tiny", "tokenizer.tkz", tiny_tkz(tmp_path, damage=True))
    hub.server.put("org/tiny", "tokenizer.json", tiny_json())
    with pytest.raises(vorix.VorixError) as caught:
        vorix.Tokenizer.from_pretrained("org/tiny")
    assert str(caught.value) == "failed to load .tkz tokenizer: Checksum mismatch in token_data"
    assert hub.server.files_requested() == ["org/tiny:tokenizer.tkz"]


@pytest.mark.parametrize("make", ["no repository", "no file"])
def test_nothing_to_download_reports_the_clients_error_for_tokenizer_json(hub, make):
    if make == "no file":
        hub.server.put("org/empty", "README.md", "nothing here")
    with pytest.raises(vorix.VorixError) as caught:
        vorix.Tokenizer.from_pretrained("org/empty")
    expected = client_error("org/empty", "tokenizer.json")
    assert str(caught.value) == "failed to download tokenizer: " + expected
    assert "tokenizer.json" in expected


def test_invalid_json(hub):
    hub.server.put("org/bad", "tokenizer.json", '{"model": {"type": "BPE",\n  "vocab": }')
    with pytest.raises(vorix.VorixError) as caught:
        vorix.Tokenizer.from_pretrained("org/bad")
    assert str(caught.value) == (
        "failed to load tokenizer: JSON error: expected value at line 2 column 12"
    )


@pytest.mark.parametrize("repo_id", ["../x", "a/b/c", "a?b", "a\0b", "", "a/..", "a/b.git"])
def test_invalid_ids_are_refused_before_any_request_or_path(hub, repo_id):
    with pytest.raises(vorix.VorixError) as caught:
        vorix.Tokenizer.from_pretrained(repo_id)
    message = str(caught.value)
    assert message.startswith("failed to download tokenizer: invalid repository id '")
    assert "\0" not in message
    assert hub.server.log == []
    assert not hub.home.exists()


def test_repo_id_must_be_str():
    with pytest.raises(TypeError):
        vorix.Tokenizer.from_pretrained(b"org/tiny")
    with pytest.raises(UnicodeEncodeError):
        vorix.Tokenizer.from_pretrained("org/\ud800")


def test_server_down(hub, fast_retries):
    hub.server.stop()
    with pytest.raises(vorix.VorixError) as caught:
        vorix.Tokenizer.from_pretrained("org/tiny")
    assert str(caught.value).startswith("failed to download tokenizer: ")


def test_server_that_hangs_ends_within_the_clients_timeout(hub, fast_retries):
    hub.configure(HF_HUB_ETAG_TIMEOUT="1")
    hub.server.hang = True
    with pytest.raises(vorix.VorixError) as caught:
        vorix.Tokenizer.from_pretrained("org/tiny")
    assert str(caught.value).startswith("failed to download tokenizer: ")


@pytest.mark.parametrize("offline", [False, True])
def test_second_call_is_served_from_the_cache(hub, fast_retries, offline):
    hub.server.put("org/tiny", "tokenizer.json", tiny_json())
    first = vorix.Tokenizer.from_pretrained("org/tiny")
    hub.server.stop()
    if offline:
        hub.configure(HF_HUB_OFFLINE="1")
    second = vorix.Tokenizer.from_pretrained("org/tiny")
    assert second.encode(TEXT).ids == first.encode(TEXT).ids


def test_cache_is_the_clients_own(hub):
    hub.server.put("org/tiny", "tokenizer.json", tiny_json())
    vorix.Tokenizer.from_pretrained("org/tiny")
    path = huggingface_hub.try_to_load_from_cache("org/tiny", "tokenizer.json")
    assert isinstance(path, str) and open(path, "rb").read() == tiny_json()


def test_token_reaches_a_gated_repository_and_no_message(hub):
    hub.server.put("org/gated", "tokenizer.json", tiny_json())
    hub.server.put("org/gated", ".gated", TOKEN)
    with pytest.raises(vorix.VorixError) as caught:
        vorix.Tokenizer.from_pretrained("org/gated")
    assert "failed to download tokenizer: " in str(caught.value)
    hub.configure(HF_TOKEN=TOKEN + "x")  # a wrong token
    with pytest.raises(vorix.VorixError) as caught:
        vorix.Tokenizer.from_pretrained("org/gated")
    assert TOKEN not in str(caught.value)
    hub.configure(HF_TOKEN=TOKEN)
    assert_same_as_json(vorix.Tokenizer.from_pretrained("org/gated"))
    assert hub.server.authorizations[-1] == "Bearer " + TOKEN


@pytest.mark.parametrize(
    "endpoint, token",
    [
        ("https://hub.example", None),
        ("http://127.0.0.1:9", None),
        ("http://localhost:9", None),
        ("http://hub.example", False),
        ("http://10.0.0.1:8080", False),
    ],
)
def test_token_is_withheld_from_plain_http_endpoints(monkeypatch, endpoint, token):
    calls = []

    def fake_download(repo_id, filename, **kwargs):
        calls.append(kwargs)
        if filename == "tokenizer.json":
            return str(TINY)
        raise FileNotFoundError(filename)

    monkeypatch.setattr(huggingface_hub.constants, "ENDPOINT", endpoint)
    monkeypatch.setattr(huggingface_hub, "hf_hub_download", fake_download)
    vorix.Tokenizer.from_pretrained("org/tiny")
    assert [c["token"] for c in calls] == [token, token]
    assert all(c["repo_type"] == "model" and c["revision"] == "main" for c in calls)


def test_an_interrupt_in_the_client_ends_the_call(monkeypatch):
    calls = []

    def interrupted(repo_id, filename, **kwargs):
        calls.append(filename)
        raise KeyboardInterrupt

    monkeypatch.setattr(huggingface_hub, "hf_hub_download", interrupted)
    with pytest.raises(KeyboardInterrupt):
        vorix.Tokenizer.from_pretrained("org/tiny")
    assert calls == ["tokenizer.tkz"]


def test_client_that_cannot_be_set_up(monkeypatch):
    monkeypatch.setitem(sys.modules, "huggingface_hub", None)
    with pytest.raises(vorix.VorixError) as caught:
        vorix.Tokenizer.from_pretrained("org/tiny")
    assert str(caught.value).startswith("failed to initialize HuggingFace Hub API: ")
    assert "huggingface_hub" in str(caught.value)


def test_other_threads_run_during_a_download(hub):
    # The download of tokenizer.json can only finish after another Python thread has run while
    # it was in progress.
    hub.server.put("org/tiny", "tokenizer.json", tiny_json())
    gate = hub.server.gate("org/tiny", "tokenizer.json")

    def open_gate():
        if hub.server.arrived.wait(30):
            gate.set()

    helper = threading.Thread(target=open_gate)
    helper.start()
    try:
        assert_same_as_json(vorix.Tokenizer.from_pretrained("org/tiny"))
    finally:
        gate.set()
        helper.join()
