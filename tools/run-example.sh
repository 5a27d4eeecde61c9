#!/usr/bin/env bash
# Sets everything up, builds vorix and runs the example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build vorix_example
./build/library/vorix_example
