#!/usr/bin/env bash
# Whole-process figures of the demo layout (examples/demo.conf) on the Curses
# driver, drawing into a detached 80x24 tmux terminal, beside a NULL daemon
# showing the same layout. Every timer of the copy runs at 1 s, so one
# wake-up a second is the reference. After a warm-up of 5 s (start-up, first
# samples) both are measured side by side: CPU from /proc/PID/schedstat,
# wake-ups from the voluntary context switches, peak memory from VmHWM.
# Usage: bench/curses_process.sh [seconds] [program]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
program=$(realpath "${2:-build/statorium}")
warmup=5

dir=$(mktemp -d /tmp/statorium-bench.XXXXXX)
socket="$dir/tmux.socket"
null_pid=""
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  if [ -n "$null_pid" ]; then kill -TERM "$null_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
sed -E 's/^( *update ).*/\11000/' examples/demo.conf >"$dir/demo.conf"
sed -E "s/Driver 'Curses'/Driver 'NULL'/" "$dir/demo.conf" >"$dir/null.conf"
chmod 600 "$dir/demo.conf" "$dir/null.conf"

# -q: the 3 s splash screen is not part of the steady state.
tmux -S "$socket" -f /dev/null new-session -d -s bench -x 80 -y 24 \
  "exec '$program' -F -q -f '$dir/demo.conf'"
pid=$(tmux -S "$socket" display -p -t bench '#{pane_pid}')
"$program" -F -q -f "$dir/null.conf" >/dev/null 2>&1 &
null_pid=$!

cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
wakeups() { awk '/^voluntary_ctxt_switches:/ {print $2}' "/proc/$1/status"; }
sleep "$warmup"
c0=$(cpu_ns "$pid"); n0=$(cpu_ns "$null_pid"); cw0=$(wakeups "$pid"); nw0=$(wakeups "$null_pid")
sleep "$seconds"
c1=$(cpu_ns "$pid"); n1=$(cpu_ns "$null_pid"); cw1=$(wakeups "$pid"); nw1=$(wakeups "$null_pid")
hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
tmux -S "$socket" capture-pane -p -t bench | head -6
kill -TERM "$pid"

awk -v c="$((c1 - c0))" -v n="$((n1 - n0))" -v cw="$((cw1 - cw0))" -v nw="$((nw1 - nw0))" \
    -v s0="$c0" -v secs="$seconds" -v hwm="$hwm" 'BEGIN {
  ch = c / 1e9 * 3600 / secs; nh = n / 1e9 * 3600 / secs
  printf "start-up and warm-up of the Curses demo: %.3f s CPU\n", s0 / 1e9
  printf "demo layout, %d s side by side:\n", secs
  printf "  Curses: %.3f s CPU per hour, %.2f wake-ups per second (reference: 1.0), peak resident %.2f MiB\n",
         ch, cw / secs, hwm / 1024
  printf "  NULL:   %.3f s CPU per hour, %.2f wake-ups per second\n", nh, nw / secs
  printf "  ratio:  %.2f (reference: at most 1.5)\n", (nh > 0 ? ch / nh : 0)
}'
