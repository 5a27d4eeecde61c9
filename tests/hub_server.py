"""A small Hugging Face Hub-compatible server on the loopback interface, for tests.

It answers the `resolve` route that `huggingface_hub.hf_hub_download` uses:

    HEAD|GET /{repo_id}/resolve/{revision}/{filename}

with the headers the client needs (X-Repo-Commit, ETag, Content-Length, X-Error-Code). The
repositories are folders under `root`: `root/<namespace>/<name>/<file>` (or `root/<name>/<file>`).
A repository folder holding a file named `.gated` answers only requests that carry
`Authorization: Bearer <the file's text>`.
"""

from __future__ import annotations

import hashlib
import socket
import threading
from collections import Counter
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import unquote, urlsplit


class HubServer:
    def __init__(self, root: Path):
        self.root = Path(root)
        self.requests: Counter[tuple[str, str]] = Counter()  # (method, path) -> count
        self.log: list[tuple[str, str]] = []  # every (method, path) in order
        self.authorizations: list[str | None] = []
        self.hang = False  # accept requests and never answer them
        self.release_hung = threading.Event()
        # Paths whose GET waits for the event; `arrived` is set when such a request comes in.
        self.gates: dict[str, threading.Event] = {}
        self.arrived = threading.Event()
        self._lock = threading.Lock()
        self._connections: set[socket.socket] = set()
        self._server = ThreadingHTTPServer(("127.0.0.1", 0), self._handler_class())
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        self.endpoint = f"http://127.0.0.1:{self.port}"
        self._thread = threading.Thread(
            target=self._server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True
        )
        self._thread.start()
        self.running = True

    def stop(self) -> None:
        """Stops answering; the port then refuses connections."""
        if self.running:
            self.release_hung.set()
            for gate in self.gates.values():
                gate.set()
            self._server.shutdown()
            self._server.server_close()
            self._thread.join()
            # Kept-alive connections would go on being served by their handler threads.
            with self._lock:
                for connection in self._connections:
                    try:
                        connection.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
            self.running = False

    def put(self, repo_id: str, filename: str, data: bytes | str) -> Path:
        path = self.root / repo_id / filename
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data.encode() if isinstance(data, str) else data)
        return path

    def gate(self, repo_id: str, filename: str) -> threading.Event:
        event = threading.Event()
        self.gates[f"/{repo_id}/resolve/main/{filename}"] = event
        return event

    def count(self, repo_id: str, filename: str) -> int:
        """Requests of any method for one file of a repository."""
        path = f"/{repo_id}/resolve/main/{filename}"
        return sum(n for (_, p), n in self.requests.items() if p == path)

    def files_requested(self) -> list[str]:
        """`repo:file` of every request in order, a HEAD and its GET counted once."""
        out: list[str] = []
        for method, path in self.log:
            repo, _, rest = path.lstrip("/").partition("/resolve/")
            name = f"{repo}:{rest.partition('/')[2]}"
            if method == "HEAD" or not out or out[-1] != name:
                out.append(name)
        return out

    def _handler_class(self):
        hub = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):  # quiet
                pass

            def setup(self):
                super().setup()
                with hub._lock:
                    hub._connections.add(self.connection)

            def finish(self):
                with hub._lock:
                    hub._connections.discard(self.connection)
                super().finish()

            def do_HEAD(self):
                self._answer(send_body=False)

            def do_GET(self):
                self._answer(send_body=True)

            def _answer(self, send_body: bool) -> None:
                path = unquote(urlsplit(self.path).path)
                with hub._lock:
                    hub.requests[(self.command, path)] += 1
                    hub.log.append((self.command, path))
                    hub.authorizations.append(self.headers.get("Authorization"))
                if hub.hang:
                    hub.release_hung.wait()
                    return
                repo_id, sep, rest = path.lstrip("/").partition("/resolve/")
                revision, _, filename = rest.partition("/")
                if not sep or not filename or ".." in path:
                    return self._error(404, "RepoNotFound")
                repo = hub.root / repo_id
                if not repo.is_dir():
                    return self._error(404, "RepoNotFound", "Repository not found")
                gated = repo / ".gated"
                if gated.exists():
                    expected = "Bearer " + gated.read_text().strip()
                    if self.headers.get("Authorization") != expected:
                        return self._error(401, "GatedRepo", "Access to this model is restricted")
                if revision != "main":
                    return self._error(404, "RevisionNotFound", "Invalid rev id")
                commit = self._commit(repo)
                file = repo / filename
                if not file.is_file():
                    return self._error(404, "EntryNotFound", "Entry not found", commit)
                data = file.read_bytes()
                if send_body and path in hub.gates:
                    hub.arrived.set()
                    hub.gates[path].wait()
                self.send_response(200)
                self.send_header("X-Repo-Commit", commit)
                self.send_header("ETag", '"' + hashlib.sha1(data).hexdigest() + '"')
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Content-Type", "application/octet-stream")
                self.end_headers()
                if send_body:
                    self.wfile.write(data)

            @staticmethod
            def _commit(repo: Path) -> str:
                digest = hashlib.sha1()
                for file in sorted(repo.iterdir()):
                    digest.update(file.name.encode() + b"\0" + file.read_bytes())
                return digest.hexdigest()

            def _error(self, status: int, code: str, message: str = "", commit: str = "") -> None:
                body = ('{"error": "%s"}' % message).encode()
                self.send_response(status)
                self.send_header("X-Error-Code", code)
                self.send_header("X-Error-Message", message)
                if commit:
                    self.send_header("X-Repo-Commit", commit)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

        return Handler
