#!/usr/bin/env bash
# Builds a release build and starts the emulator, loading the one file given, if any.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target pelloran
exec build/release/frontend/pelloran "$@"
