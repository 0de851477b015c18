#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: the native
# suite, the Windows launcher under wine, and the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZR_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j2

# The whole native suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (tests only: no benchmarks, and the Windows
# launcher is built and run under wine by the main build alone).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_SANITIZE=ON -DZR_BENCH=OFF -DZR_WINDOWS=OFF \
  -DZR_WERROR=ON
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j2

# Codecs and the packer on several threads under ThreadSanitizer (clang),
# building only the thread tests and the programs they run.
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_THREAD_SANITIZE=ON \
  -DZR_BENCH=OFF -DZR_WINDOWS=OFF -DZR_WERROR=ON
cmake --build build-tsan --target zr_thread_tests
build-tsan/tests/zr_thread_tests

# Every fuzz target for a short fixed time; a finding fails the run.
bash fuzz/run_fuzzers.sh -t 20
