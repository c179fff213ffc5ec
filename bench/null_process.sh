#!/usr/bin/env bash
# Whole-process figure: the NULL driver running a 20x4 layout of about ten
# widgets that update every 500 ms. Prints CPU seconds per hour of running
# and the peak resident memory.
# Usage: bench/null_process.sh [seconds] [program]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
program=${2:-build/statorium}

conf=$(mktemp /tmp/statorium-bench.XXXXXX)
trap 'rm -f "$conf"' EXIT
cp examples/null.conf "$conf"
chmod 600 "$conf"

"$program" -F -f "$conf" &
pid=$!
# The first field of schedstat is the CPU time in nanoseconds (finer than the
# clock ticks of /proc/PID/stat); VmHWM is the peak resident set. Start-up is
# left out: measured from 5 s after the start, the figure is the steady cost.
sleep 5
start_ns=$(awk '{print $1}' "/proc/$pid/schedstat")
sleep "$seconds"
end_ns=$(awk '{print $1}' "/proc/$pid/schedstat")
cpu_ns=$((end_ns - start_ns))
hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
kill -TERM "$pid"
wait "$pid" || true

awk -v ns="$cpu_ns" -v secs="$seconds" -v hwm="$hwm" 'BEGIN {
  cpu = ns / 1e9
  printf "ran %d s: %.3f s CPU, %.2f s CPU per hour, peak resident %.2f MiB\n", secs, cpu, cpu * 3600 / secs, hwm / 1024
}'
