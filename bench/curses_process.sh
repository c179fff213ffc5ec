#!/usr/bin/env bash
# Whole-process figure: the demo layout (examples/demo.conf) on the Curses
# driver, drawing into a detached 80x24 tmux terminal. After a warm-up of 5 s
# (start-up, first samples) it measures for the given time and prints the CPU
# seconds per hour of running and the peak resident memory.
# Usage: bench/curses_process.sh [seconds] [program]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
program=$(realpath "${2:-build/statorium}")
warmup=5

dir=$(mktemp -d /tmp/statorium-bench.XXXXXX)
socket="statorium-bench-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
cp examples/demo.conf "$dir/demo.conf"
chmod 600 "$dir/demo.conf"

# -q: the 3 s splash screen is not part of the steady state.
tmux -L "$socket" -f /dev/null new-session -d -s bench -x 80 -y 24 \
  "exec '$program' -F -q -f '$dir/demo.conf'"
pid=$(tmux -L "$socket" display -p -t bench '#{pane_pid}')

# The first field of schedstat is the CPU time in nanoseconds (finer than the
# clock ticks of /proc/PID/stat); VmHWM is the peak resident set.
cpu_ns() { awk '{print $1}' "/proc/$pid/schedstat"; }
sleep "$warmup"
start_ns=$(cpu_ns)
sleep "$seconds"
end_ns=$(cpu_ns)
hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
tmux -L "$socket" capture-pane -p -t bench | head -6
kill -TERM "$pid"

awk -v s0="$start_ns" -v s1="$end_ns" -v secs="$seconds" -v hwm="$hwm" 'BEGIN {
  cpu = (s1 - s0) / 1e9
  printf "start-up and warm-up: %.3f s CPU\n", s0 / 1e9
  printf "ran %d s: %.3f s CPU, %.2f s CPU per hour, peak resident %.2f MiB\n", secs, cpu, cpu * 3600 / secs, hwm / 1024
}'
