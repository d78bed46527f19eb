#!/usr/bin/env bash
# Builds and runs every test: a release build, a build under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=dummy

echo "== release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$JOBS"
(cd build/release && ctest --output-on-failure -j "$JOBS")

echo "== sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLORAN_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$JOBS"
# Tests labelled release_only are long exercisers too slow under the sanitizers.
(cd build/asan && ctest --output-on-failure -j "$JOBS" -LE release_only)

if ls tests/fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz targets (${FUZZ_SECONDS} s each)"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELLORAN_FUZZ=ON -DPELLORAN_BUILD_UI=OFF >/dev/null
  cmake --build build/fuzz -j "$JOBS"
  # The targets run side by side; each must end without a finding.
  logs=$(mktemp -d)
  pids=()
  for f in build/fuzz/fuzzers/*; do
    name=$(basename "$f")
    corpus="$logs/$name.corpus"
    mkdir -p "$corpus"
    seeds=tests/fuzz/corpus/$name
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    "$f" -max_total_time="$FUZZ_SECONDS" -timeout=10 -artifact_prefix="$logs/$name-" -rss_limit_mb=2048 -print_final_stats=1 \
      "$corpus" >"$logs/$name.log" 2>&1 &
    pids+=("$!:$name")
  done
  failed=0
  for entry in "${pids[@]}"; do
    pid=${entry%%:*}
    name=${entry#*:}
    if wait "$pid"; then
      echo "-- $name: $(grep -E '^Done [0-9]+ runs' "$logs/$name.log" || echo done)"
    else
      echo "-- $name FAILED:"
      tail -n 40 "$logs/$name.log"
      failed=1
    fi
  done
  rm -rf "$logs"
  [ "$failed" -eq 0 ] || { echo "A fuzz target found a fault."; exit 1; }
fi
echo "All test stages passed."
