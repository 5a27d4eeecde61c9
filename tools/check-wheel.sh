#!/usr/bin/env bash
# The package as a user gets it: `pip wheel` on a clean clone of the committed tree gives a wheel
# that carries its type stubs, links nothing inside the build tree, and imports and encodes in a
# fresh venv with neither the clone nor the build tree left. Prints the wheel's path on its last
# line, so that tools/test.sh installs that same wheel for the Python tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/dist}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone -q --no-hardlinks "$root" "$work/src"
# The dev venv has scikit-build-core, cmake and ninja: no download.
"$root/.venv/bin/python" -m pip wheel -q --disable-pip-version-check --no-deps \
  --no-build-isolation -w "$work/dist" "$work/src" >&2
wheel=$(ls "$work"/dist/vorix-*.whl)
rm -rf "$work/src"

"$root/.venv/bin/python" - "$wheel" <<'PY' >&2
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
for want in ("vorix.pyi", "py.typed"):
    assert want in names, f"{want} is missing from the wheel: {names}"
assert any(n.startswith("vorix.") and n.endswith(".so") for n in names), names
PY

base=$("$root/.venv/bin/python" -c 'import sys; print(sys.base_prefix)')/bin/python3.12
"$base" -m venv "$work/venv"
# With its runtime dependency (huggingface_hub) from the package index, as a user installs it.
"$work/venv/bin/python" -m pip install -q --disable-pip-version-check "$wheel" >&2
cp "$root/tests/data/tiny_tokenizer.json" "$work/"
(cd "$work" && "$work/venv/bin/python" - >&2 <<'PY'
import pathlib, subprocess, sys, vorix
where = pathlib.Path(vorix.__file__)
assert where.is_relative_to(sys.prefix), where
assert (where.parent / "vorix.pyi").is_file() and (where.parent / "py.typed").is_file()
libs = subprocess.run(["ldd", str(where)], capture_output=True, text=True, check=True).stdout
assert "not found" not in libs and "/build" not in libs, libs
tok = vorix.Tokenizer.from_json("tiny_tokenizer.json")
assert tok.decode(tok.encode("hello world", add_special_tokens=False).ids) == "hello world"
print("wheel imports in a fresh venv:", where)
PY
)
mkdir -p "$out"
cp "$wheel" "$out/"
echo "$out/$(basename "$wheel")"
