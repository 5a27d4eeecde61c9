"""The README's Ray Data example, run as written on a local Ray instance with two workers."""

import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

import vorix

ROOT = pathlib.Path(__file__).resolve().parent.parent
TINY = ROOT / "tests" / "data" / "tiny_tokenizer.json"
LINES = ["hello world", "the quick brown fox", "caf\u00e9 \u4e2d\u6587 \U0001F600", "  spaces  "]

DRIVER = """
import sys
try:
    import ray
    ray.init(num_cpus=4, include_dashboard=False, log_to_driver=False,
             runtime_env={"env_vars": {"PYTHONPATH": sys.argv[1]}})
except Exception as e:
    print("ray did not start:", repr(e)[:300])
    sys.exit(3)
"""


def readme_example():
    readme = (ROOT / "README.md").read_text()
    section = readme.split("## When one machine is not enough", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_readme_ray_example_gives_the_local_ids(tmp_path):
    pytest.importorskip("ray.data", reason="ray is not installed (tools/requirements-dev.txt)")
    pq = pytest.importorskip("pyarrow.parquet")
    (tmp_path / "tokenizer.json").write_bytes(TINY.read_bytes())
    (tmp_path / "corpus.txt").write_text("\n".join(LINES) + "\n")
    (tmp_path / "driver.py").write_text(DRIVER + readme_example())
    module_dir = str(pathlib.Path(vorix.__file__).parent)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([module_dir, os.environ.get("PYTHONPATH", "")]),
               RAY_AUTH_MODE="disabled")
    run = subprocess.run([sys.executable, "driver.py", module_dir], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=600)
    if run.returncode == 3:
        pytest.skip(run.stdout.strip())
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]

    rows = pq.read_table(tmp_path / "tokenized").to_pylist()
    tok = vorix.Tokenizer.from_json(str(TINY))
    expected = {e_text: (e.ids, tok.count_tokens(e_text))
                for e_text, e in zip(LINES, tok.encode_batch(LINES))}
    assert {r["text"]: (list(r["ids"]), r["n_tokens"]) for r in rows} == expected, json.dumps(rows)
