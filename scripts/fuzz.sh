#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them side by side, one process
# each, for a number of seconds (first argument, default 60). The corpus grows
# in build-fuzz/corpus/<target>/ from the seeds in tests/fuzz/corpus/; crash
# inputs go to build-fuzz/crashes/<target>/. Exits non-zero when a target
# found a crash, a leak, a time-out or an out-of-memory input.
# Usage: scripts/fuzz.sh [seconds] [target ...]   (targets: config eval layout crystalfontz usb lcdproc)
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(config eval layout crystalfontz usb lcdproc)

mkdir -p build-fuzz
build_log=build-fuzz/build.log
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DSTATORIUM_FUZZ=ON -DSTATORIUM_TESTS=OFF -DSTATORIUM_BENCH=OFF \
  >"$build_log" 2>&1 || { cat "$build_log"; exit 1; }
cmake --build build-fuzz -j"$(nproc)" --target fuzz_config fuzz_eval fuzz_layout fuzz_crystalfontz fuzz_usb fuzz_lcdproc >>"$build_log" 2>&1 ||
  { tail -50 "$build_log"; exit 1; }

# A configuration file can be large; an expression comes from one prompt or
# value line (at most 1023 characters), with room to spare. The receive
# ring sees a few hundred bytes of line noise per input; the USB replies of
# one run (an echo test of 100 transfers, a few strings) fit in 8 kB.
declare -A max_len=([config]=65536 [eval]=4096 [layout]=8192 [crystalfontz]=2048 [usb]=8192 [lcdproc]=16384)

declare -A pids
for t in "${targets[@]}"; do
  mkdir -p build-fuzz/corpus/"$t" build-fuzz/crashes/"$t"
  echo "== fuzz_$t: ${seconds}s, max_len ${max_len[$t]}"
  dict=()
  [ -f tests/fuzz/"$t".dict ] && dict=(-dict=tests/fuzz/"$t".dict)
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build-fuzz/tests/fuzz/fuzz_"$t" build-fuzz/corpus/"$t" tests/fuzz/corpus/"$t" \
    "${dict[@]}" -max_len="${max_len[$t]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix=build-fuzz/crashes/"$t"/ -print_final_stats=1 \
    >build-fuzz/fuzz_"$t".log 2>&1 &
  pids[$t]=$!
done

status=0
for t in "${targets[@]}"; do
  wait "${pids[$t]}"
  rc=$?
  log=build-fuzz/fuzz_$t.log
  echo "== fuzz_$t (log: $log)"
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log"
  grep -E '^#[0-9]+.*cov:' "$log" | tail -1
  if [ $rc -ne 0 ]; then
    status=1
    echo "fuzz_$t FAILED (exit $rc)"
    grep -E 'ERROR: |runtime error|SUMMARY|Test unit written' "$log" | head -20
  fi
done
exit $status
