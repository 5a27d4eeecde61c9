#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer and UBSan) in build-fuzz and runs each
# once over its seeds and its kept cases, without fuzzing: a harness that no longer passes its own
# inputs, or a fault that one of them once found, fails here. Takes seconds after the build.
#
#   bash tools/fuzz-replay.sh [jobs]
#
# Kept cases are the inputs of faults that were found and fixed, one folder per harness beside
# its seeds (the file name says what the input once broke):
#   library/fuzz/crashes/{tokenizer_json,text,tkz}/   automaton/fuzz/crashes/daac/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${1:-$(nproc)}

# Only the harnesses are built: no tests, benchmarks or examples.
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DVORIX_FUZZ=ON -DVORIX_TESTS=OFF \
  -DVORIX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build-fuzz -j "$jobs" tokenizer_json_fuzz text_fuzz tkz_reader_fuzz daac_reader_fuzz

# Any sanitizer report ends the run with an error; a hang of a minute on one input is one too.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

passed=0
failed=0
replay() {
  local harness=$1 name=$2 dir=$3
  local files=()
  for folder in "$dir/seeds/$name" "$dir/crashes/$name"; do
    [ -d "$folder" ] || continue
    while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$folder" -type f -print0 | sort -z)
  done
  if [ ${#files[@]} -eq 0 ]; then
    echo "fuzz replay: $harness has no inputs" >&2
    failed=$((failed + 1))
    return
  fi
  # Files, not folders: libFuzzer runs each once and writes nothing back.
  local log
  log=$(mktemp)
  if "$harness" -timeout=60 -rss_limit_mb=4096 "${files[@]}" >"$log" 2>&1; then
    echo "fuzz replay: $(basename "$harness") ran ${#files[@]} inputs"
    passed=$((passed + 1))
  else
    cat "$log"
    echo "fuzz replay: $(basename "$harness") FAILED" >&2
    failed=$((failed + 1))
  fi
  rm -f "$log"
}

replay build-fuzz/library/tokenizer_json_fuzz tokenizer_json library/fuzz
replay build-fuzz/library/text_fuzz text library/fuzz
replay build-fuzz/library/tkz_reader_fuzz tkz library/fuzz
replay build-fuzz/automaton/daac_reader_fuzz daac automaton/fuzz

echo "fuzz replay: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
