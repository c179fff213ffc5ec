#!/usr/bin/env bash
# Whole-process figures of the idle screen "cpu %, memory, load at 1 s" on the
# NULL display, beside the floor program (bench/floor_program.cpp: one wake-up
# a second, one read each of /proc/stat, /proc/meminfo and /proc/loadavg).
# Several copies of each run side by side for the same time, their starts
# spread evenly over one second so no two wake up together; CPU comes from
# /proc/PID/schedstat (nanoseconds, user and system), wake-ups from the
# voluntary context switches, peak memory from VmHWM. Two copies of the same
# program differ by up to a fifth on a virtual machine (where each one's
# wake-up falls against the host's work), so each side is the mean of its
# copies, and the floor copies' spread shows this run's noise.
# Usage: bench/idle_process.sh [seconds] [program] [floor program] [copies]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
program=${2:-build/statorium}
floor=${3:-build/bench/statorium_floor}
copies=${4:-3}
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

# Floor and statorium copies alternate, 1 / (2 * copies) s apart.
gap=$(awk -v n="$copies" 'BEGIN { printf "%.3f", 1 / (2 * n) }')
floor_pids=() statorium_pids=()
for ((i = 0; i < copies; i++)); do
  "$floor" &
  floor_pids+=($!)
  pids+=($!)
  sleep "$gap"
  "$program" -F -q -f "$conf" >/dev/null 2>&1 &
  statorium_pids+=($!)
  pids+=($!)
  sleep "$gap"
done

cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
wakeups() { awk '/^voluntary_ctxt_switches:/ {print $2}' "/proc/$1/status"; }
# One line per process: kind, CPU nanoseconds, wake-ups.
sample() {
  for p in "${floor_pids[@]}"; do echo "floor $(cpu_ns "$p") $(wakeups "$p")"; done
  for p in "${statorium_pids[@]}"; do echo "statorium $(cpu_ns "$p") $(wakeups "$p")"; done
}
sleep "$warmup"
before=$(sample)
sleep "$seconds"
after=$(sample)
hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/${statorium_pids[0]}/status")

paste -d' ' <(echo "$before") <(echo "$after") | awk -v secs="$seconds" -v hwm="$hwm" '
  {
    kind = $1; h = ($5 - $2) / 1e9 * 3600 / secs
    n[kind]++; sum[kind] += h; wake[kind] += ($6 - $3) / secs
    if (!(kind in lo) || h < lo[kind]) lo[kind] = h
    if (!(kind in hi) || h > hi[kind]) hi[kind] = h
    list[kind] = list[kind] sprintf(" %.3f", h)
  }
  END {
    s = sum["statorium"] / n["statorium"]; f = sum["floor"] / n["floor"]
    printf "idle screen, %d s side by side, %d copies of each:\n", secs, n["floor"]
    printf "  statorium: %.3f s CPU per hour (copies:%s), %.2f wake-ups per second\n", s, list["statorium"], wake["statorium"] / n["statorium"]
    printf "  floor:     %.3f s CPU per hour (copies:%s), %.2f wake-ups per second\n", f, list["floor"], wake["floor"] / n["floor"]
    printf "  ratio to the floor: %.2f (reference: at most 1.25); floor copies differ by up to %.2f (this run'"'"'s noise)\n",
           (f > 0 ? s / f : 0), (lo["floor"] > 0 ? hi["floor"] / lo["floor"] : 0)
    printf "  statorium VmHWM: %.2f MiB (reference: at most 2.5 MiB)\n", hwm / 1024
  }'
