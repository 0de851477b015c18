#!/usr/bin/env bash
# Sets up a fresh machine, builds, and shows the engine at work: a round trip
# of a file through the RLE expander of zrpack.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target zrpack >/dev/null
out=$(mktemp -d)
printf 'A\x94\x05\x94\x03' > "$out/stream.rle"
build/tools/zrpack/zrpack raw expand --method RLE "$out/stream.rle" "$out/plain"
echo "RLE stream 41 94 05 94 03 expands to:"
od -An -tx1 "$out/plain"
rm -rf "$out"
