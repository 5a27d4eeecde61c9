#!/usr/bin/env bash
# Installs everything vorix needs on a fresh Debian 12 machine: Debian packages and the .venv with
# the Python packages the build, the tests and the benchmarks use (building is left to the callers).
# Safe to run again: every step checks or is idempotent.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

packages=(build-essential cmake ninja-build pkg-config
  libicu-dev libre2-dev rapidjson-dev zlib1g-dev libabsl-dev libgtest-dev
  clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

python=${VORIX_PYTHON:-}
if [ -z "$python" ]; then
  for c in /root/.pyenv/versions/3.12.1/bin/python3.12 python3.12; do
    if command -v "$c" >/dev/null 2>&1; then python=$c; break; fi
  done
fi
[ -n "$python" ] || { echo "setup: Python 3.12 not found" >&2; exit 1; }

venv="$root/.venv"
if [ ! -x "$venv/bin/python" ]; then
  "$python" -m venv "$venv"
fi
"$venv/bin/python" -m pip install -q --disable-pip-version-check -r "$root/tools/requirements-dev.txt"
