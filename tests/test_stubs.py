"""The type stubs shipped in the wheel match the module that runs; help() shows the methods."""

import os
import pathlib
import subprocess
import sys

import pytest

import vorix

STUBS = pathlib.Path(__file__).resolve().parent.parent / "python"


def test_stubs_match_the_module(tmp_path):
    pytest.importorskip("mypy.stubtest", reason="mypy is not installed (tools/requirements-dev.txt)")
    env = dict(os.environ, MYPYPATH=str(STUBS), MYPY_CACHE_DIR=str(tmp_path / "cache"))
    # The runtime module is the one these tests import, wherever it was built or installed.
    env["PYTHONPATH"] = os.pathsep.join(
        [str(pathlib.Path(vorix.__file__).parent), env.get("PYTHONPATH", "")]
    )
    run = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "vorix"],
        cwd=tmp_path, env=env, capture_output=True, text=True, timeout=600,
    )
    assert run.returncode == 0, (
        "python/vorix.pyi does not match the vorix module. Whoever adds, renames or changes a "
        "method, argument, default or attribute changes its stub in python/vorix.pyi too.\n"
        + run.stdout + run.stderr
    )


def test_help_lists_every_method_with_its_signature():
    import pydoc

    page = pydoc.render_doc(vorix.Tokenizer, renderer=pydoc.plaintext)
    for line in ("encode_batch(self, /, texts, add_special_tokens=True)", "count_tokens(self, /, text)",
                 "from_json(path)", "vocab_size", "The vocabulary size."):
        assert line in page, line
