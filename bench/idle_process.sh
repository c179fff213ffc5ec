#!/usr/bin/env bash
# Whole-process figures of the idle screen "cpu %, memory, load at 1 s" on the
# NULL display, beside the floor program (bench/floor_program.cpp: one wake-up
# a second, one read each of /proc/stat, /proc/meminfo and /proc/loadavg).
# Both run side by side for the same time; CPU comes from /proc/PID/schedstat
# (nanoseconds, user and system), wake-ups from the voluntary context
# switches, peak memory from VmHWM. The processes start a third of a second
# apart, so their wake-ups do not meet, and a second copy of the floor shows
# how far two identical processes differ on this machine: on a busy machine
# the ratio is only as good as that spread.
# Usage: bench/idle_process.sh [seconds] [program] [floor program]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
program=${2:-build/statorium}
floor=${3:-build/bench/statorium_floor}
warmup=5

conf=$(mktemp /tmp/statorium-bench.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  rm -f "$conf"
}
trap cleanup EXIT
cat >"$conf" <<'CONF'
Display 'Null'
Layout 'Idle'
Display Null {
    Driver 'NULL'
    Size '20x4'
}
Widget CPU {
    class 'Text'
    expression proc_stat::cpu('busy', 1000)
    prefix 'CPU'
    postfix '%'
    width 10
    precision 1
    align 'R'
    update 1000
}
Widget Memory {
    class 'Text'
    expression (meminfo('MemTotal') - meminfo('MemAvailable')) / 1024
    prefix 'Mem'
    postfix 'M'
    width 12
    precision 0
    align 'R'
    update 1000
}
Widget Load {
    class 'Text'
    expression loadavg(1)
    prefix 'Load'
    width 10
    precision 2
    align 'R'
    update 1000
}
Layout Idle {
    Row1 {
        Col1 'CPU'
    }
    Row2 {
        Col1 'Memory'
    }
    Row3 {
        Col1 'Load'
    }
}
CONF
chmod 600 "$conf"

"$floor" &
floor_pid=$!
pids+=("$floor_pid")
sleep 0.33
"$program" -F -q -f "$conf" >/dev/null 2>&1 &
statorium_pid=$!
pids+=("$statorium_pid")
sleep 0.33
"$floor" &
floor2_pid=$!
pids+=("$floor2_pid")

cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
wakeups() { awk '/^voluntary_ctxt_switches:/ {print $2}' "/proc/$1/status"; }
sleep "$warmup"
s0=$(cpu_ns "$statorium_pid"); f0=$(cpu_ns "$floor_pid"); g0=$(cpu_ns "$floor2_pid")
sw0=$(wakeups "$statorium_pid"); fw0=$(wakeups "$floor_pid")
sleep "$seconds"
s1=$(cpu_ns "$statorium_pid"); f1=$(cpu_ns "$floor_pid"); g1=$(cpu_ns "$floor2_pid")
sw1=$(wakeups "$statorium_pid"); fw1=$(wakeups "$floor_pid")
hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$statorium_pid/status")

awk -v s="$((s1 - s0))" -v f="$((f1 - f0))" -v g="$((g1 - g0))" -v sw="$((sw1 - sw0))" -v fw="$((fw1 - fw0))" \
    -v secs="$seconds" -v hwm="$hwm" 'BEGIN {
  sh = s / 1e9 * 3600 / secs; fh = f / 1e9 * 3600 / secs; gh = g / 1e9 * 3600 / secs
  mean = (fh + gh) / 2
  printf "idle screen, %d s side by side:\n", secs
  printf "  statorium: %.3f s CPU per hour, %.2f wake-ups per second\n", sh, sw / secs
  printf "  floor:     %.3f and %.3f s CPU per hour (two copies), %.2f wake-ups per second\n", fh, gh, fw / secs
  printf "  ratio to the floor mean: %.2f (reference: at most 1.25); floor / floor: %.2f (this run'"'"'s noise)\n",
         (mean > 0 ? sh / mean : 0), (fh > 0 ? gh / fh : 0)
  printf "  statorium VmHWM: %.2f MiB (reference: at most 2.5 MiB)\n", hwm / 1024
}'
