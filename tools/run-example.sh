#!/usr/bin/env bash
# Sets everything up, builds and installs the module vorix, and runs the Python example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
.venv/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation .
.venv/bin/python tools/example.py
