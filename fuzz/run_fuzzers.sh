#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz, writes the seed corpora and
# runs each target for a fixed time, at most JOBS at a time, at low priority.
# Fails when any target finds something; the input that triggered it is kept
# in build-fuzz/findings/. The corpora in build-fuzz/corpus/ grow from run to
# run.
#   fuzz/run_fuzzers.sh [-t SECONDS] [-j JOBS] [TARGET...]   (default: 25 s, 2, all)
# ZR_FUZZ_BUILD names another build directory.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=25
jobs=2
while getopts "t:j:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [-j JOBS] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

build=${ZR_FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZR_FUZZ=ON -DZR_TESTS=OFF -DZR_BENCH=OFF -DZR_WINDOWS=OFF -DZR_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_all -j 2

targets=("$@")
if ((${#targets[@]} == 0)); then
  for exe in "$build"/fuzz/*_fuzzer; do targets+=("$(basename "$exe" _fuzzer)"); done
fi

# Seeds from real archives and streams; the project's own text is real data.
rm -rf "$build/seeds"
"$build/fuzz/make_seeds" "$build/seeds" README.md instcompress/codec_driver.cpp >/dev/null
mkdir -p "$build/findings" "$build/logs"

run_one() {
  local name=$1 corpus="$build/corpus/$1" seeds="$build/seeds/$1"
  mkdir -p "$corpus" "$seeds"
  # -timeout: one input running 25 s is a hang (a run takes well under a
  # second even on a busy machine); -rss_limit_mb: a runaway allocation.
  local result=ok
  nice -n 19 "$build/fuzz/${name}_fuzzer" "$corpus" "$seeds" \
    -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/${name}-" >"$build/logs/$name.log" 2>&1 || result=FINDING
  echo "$result" >"$build/logs/$name.result"
}

for name in "${targets[@]}"; do
  [[ -x "$build/fuzz/${name}_fuzzer" ]] || { echo "no fuzz target '$name'" >&2; exit 2; }
  rm -f "$build/logs/$name.result"
done
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do sleep 1; done
  run_one "$name" &
done
wait

failed=0
printf '%-16s %-8s %12s %8s %8s\n' target result executions cov ft
for name in "${targets[@]}"; do
  log="$build/logs/$name.log"
  result=$(cat "$build/logs/$name.result" 2>/dev/null || echo FINDING)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  printf '%-16s %-8s %12s %8s %8s\n' "$name" "$result" "${execs:-?}" "${cov:-?}" "${ft:-?}"
  if [[ $result != ok ]]; then
    failed=1
    echo "---- $log (tail)" >&2
    tail -n 40 "$log" >&2
  fi
done
exit $failed
