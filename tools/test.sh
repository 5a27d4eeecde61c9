#!/usr/bin/env bash
# Sets everything up, then runs every test: the C++ tests (plain, under ASan/UBSan, the threaded
# ones under TSan), the fuzz harnesses over their seeds and kept cases, and the Python tests
# against the installed module.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
jobs=$(nproc)

# What the tokenizers package makes of a sample of the shared corpus: the conformance test
# (library/tests/hf_conformance_test.cpp) compares vorix with it.
if [ -d ../shared/data/corpus ]; then
  export VORIX_HF_DUMP_DIR="$root/build/hf_dumps"
  .venv/bin/python tools/hf_model_dump.py --out "$VORIX_HF_DUMP_DIR" --max-lines 120
  # WordPiece is cheap to dump: BERT on the whole corpus.
  .venv/bin/python tools/hf_model_dump.py --out "$VORIX_HF_DUMP_DIR" --tokenizers bert
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORIX_WERROR=ON >/dev/null
ninja -C build
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORIX_SANITIZE=ON \
  -DVORIX_BENCH=OFF -DVORIX_WERROR=ON >/dev/null
ninja -C build-sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The fuzz harnesses (clang), each once over its seeds and kept crash cases: no fuzzing.
bash tools/fuzz-replay.sh "$jobs"

# The threaded C++ tests once under ThreadSanitizer: batches, long texts, offsets, the shared pair
# and merge caches, the lazy vocabulary map, the worker pool after fork, the regex matchers kept
# per thread.
# Only their binaries are built.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORIX_TSAN=ON \
  -DVORIX_BENCH=OFF -DVORIX_WERROR=ON >/dev/null
ninja -C build-tsan library_tests pretokenizers_tests
TSAN_OPTIONS="halt_on_error=1 die_after_fork=0" ctest --test-dir build-tsan --output-on-failure \
  -j "$jobs" -R '^(ScopedThreads|MapTexts|ThreadCount|BacktrackingLongPiece|BatchEncoding|Offsets|LongText|LongTextThreads|Lookups|Decode)\.|SharedPairCache|SharedMergeCache|^RegexPreTokenizer\.(SharedBetweenThreads|PerThreadCopiesStayWithTheirPreTokenizer)$'

if ls tests/test_*.py >/dev/null 2>&1; then
  # The wheel a user would get, checked in a fresh venv, is the module the Python tests import.
  wheel=$(bash tools/check-wheel.sh "$root/dist" | tail -n 1)
  .venv/bin/python -m pip install -q --disable-pip-version-check --force-reinstall --no-deps "$wheel"
  .venv/bin/python -m pytest -q tests
fi
