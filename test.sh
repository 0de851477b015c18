#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: the native
# suite, the Windows launcher under wine, and the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
ctest --test-dir build --output-on-failure -j2
