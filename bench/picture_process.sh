#!/usr/bin/env bash
# Whole-process cost of a picture daemon (-o, a picture after every pass that
# changed the display) beside the plain NULL daemon on the same layout: a
# 20x4 screen whose clock changes every second, so the picture daemon writes
# one PNG a second. Copies of each run side by side, their starts spread
# over one second (see idle_process.sh for why); CPU from
# /proc/PID/schedstat, wake-ups from the voluntary context switches, peak
# memory from VmHWM.
# Usage: bench/picture_process.sh [seconds] [program] [copies]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
program=${2:-build/statorium}
copies=${3:-3}
warmup=3

work=$(mktemp -d /tmp/statorium-bench.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  sleep 0.2
  rm -rf "$work"
}
trap cleanup EXIT
conf="$work/picture.conf"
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
Widget CPUBar {
    class 'Bar'
    expression proc_stat::cpu('busy', 1000)
    min 0
    max 100
    length 10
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
Widget Clock {
    class 'Text'
    expression strftime('%H:%M:%S', time())
    width 8
    update 1000
}
Layout Idle {
    Row1 {
        Col1 'CPU'
        Col11 'CPUBar'
    }
    Row2 {
        Col1 'Load'
    }
    Row4 {
        Col1 'Clock'
    }
}
CONF
chmod 600 "$conf"

gap=$(awk -v n="$copies" 'BEGIN { printf "%.3f", 1 / (2 * n) }')
plain_pids=() picture_pids=()
for ((i = 0; i < copies; i++)); do
  "$program" -F -q -f "$conf" >/dev/null 2>&1 &
  plain_pids+=($!)
  pids+=($!)
  sleep "$gap"
  "$program" -F -q -o "$work/picture$i.png" -f "$conf" >/dev/null 2>&1 &
  picture_pids+=($!)
  pids+=($!)
  sleep "$gap"
done

cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
wakeups() { awk '/^voluntary_ctxt_switches:/ {print $2}' "/proc/$1/status"; }
sample() {
  for p in "${plain_pids[@]}"; do echo "plain $(cpu_ns "$p") $(wakeups "$p")"; done
  for p in "${picture_pids[@]}"; do echo "picture $(cpu_ns "$p") $(wakeups "$p")"; done
}
sleep "$warmup"
before=$(sample)
sleep "$seconds"
after=$(sample)
hwm_plain=$(awk '/^VmHWM:/ {print $2}' "/proc/${plain_pids[0]}/status")
hwm_picture=$(awk '/^VmHWM:/ {print $2}' "/proc/${picture_pids[0]}/status")

paste -d' ' <(echo "$before") <(echo "$after") | awk -v secs="$seconds" -v hp="$hwm_plain" -v hq="$hwm_picture" '
  {
    kind = $1; h = ($5 - $2) / 1e9 * 3600 / secs
    n[kind]++; sum[kind] += h; wake[kind] += ($6 - $3) / secs
    list[kind] = list[kind] sprintf(" %.3f", h)
  }
  END {
    p = sum["plain"] / n["plain"]; q = sum["picture"] / n["picture"]
    printf "picture daemon at 1 s beside the NULL daemon, same 20x4 layout, %d s, %d copies of each:\n", secs, n["plain"]
    printf "  NULL daemon:    %.3f s CPU per hour (copies:%s), %.2f wake-ups per second, VmHWM %.2f MiB\n", p, list["plain"], wake["plain"] / n["plain"], hp / 1024
    printf "  picture daemon: %.3f s CPU per hour (copies:%s), %.2f wake-ups per second, VmHWM %.2f MiB\n", q, list["picture"], wake["picture"] / n["picture"], hq / 1024
    printf "  picture cost: %.3f s CPU per hour over the NULL daemon (reference: at most 36 s, 1 %% of a core)\n", q - p
  }'
