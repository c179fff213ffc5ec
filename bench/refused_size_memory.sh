#!/usr/bin/env bash
# Peak memory of a start refused for its "Size": a display of 100000x100000
# characters (HD44780) or pixels (T6963) is refused before anything is sized
# for it, so the process stays at the size of any start. Prints the peak
# resident memory (GNU time's maximum resident set) of each refused start
# beside the reference, and that of the check (-t) of the same file.
# Usage: bench/refused_size_memory.sh [program]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/statorium}
reference_kib=$((4 * 1024))  # a few MB: what any start of the program takes

dir=$(mktemp -d /tmp/statorium-bench.XXXXXX)
trap 'rm -rf "$dir"' EXIT

for driver in HD44780 T6963; do
  conf="$dir/$driver.conf"
  cat >"$conf" <<CONF
Display 'D'
Layout 'L'
Display D {
    Driver '$driver'
    Port '/dev/parport0'
    Size '100000x100000'
}
Widget W {
    class 'Text'
    expression 'x'
    width 1
}
Layout L {
    Row1 {
        Col1 'W'
    }
}
CONF
  chmod 600 "$conf"
  for mode in start check; do
    args=(-F -f "$conf")
    if [ "$mode" = check ]; then args=(-t -f "$conf"); fi
    # The program exits 1 (refused); time's last line is the figure.
    kib=$({ /usr/bin/time -f %M "$program" "${args[@]}" 2>&1 >/dev/null || true; } | tail -1)
    awk -v d="$driver" -v m="$mode" -v k="$kib" -v r="$reference_kib" 'BEGIN {
      printf "%-8s Size 100000x100000, %-5s refused: peak %.2f MiB (reference: at most %.1f MiB)\n", d, m, k / 1024, r / 1024
    }'
  done
done
