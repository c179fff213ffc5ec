#!/usr/bin/env bash
# Writes cmake/code_order.txt: the functions of the program that the passes of
# the idle screen run (the screen of bench/idle_process.sh), then those only
# start-up runs, one symbol a line. The build places them side by side in that
# order, so an idle pass runs through a few neighbouring pages of text and the
# idle daemon maps fewer pages. Run it after a change that moves the idle path
# to other functions; a stale list only costs pages, never behaviour.
# Needs valgrind. Usage: bench/code_order.sh [program]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/statorium}
work=$(mktemp -d /tmp/statorium-order.XXXXXX)
vg_pid=
cleanup() {
  if [[ -n $vg_pid ]]; then kill -KILL "$vg_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The same screen as the whole-process benchmark.
sed -n "/^cat >\"\$conf\" <<'CONF'$/,/^CONF$/p" bench/idle_process.sh | sed '1d;$d' >"$work/idle.conf"
chmod 600 "$work/idle.conf"

valgrind --tool=callgrind --demangle=no --compress-strings=no --callgrind-out-file="$work/cg.out" \
  "$program" -F -q -f "$work/idle.conf" >/dev/null 2>&1 &
vg_pid=$!
# The first dump holds start-up and the first passes, the second only passes.
sleep 15
callgrind_control -d "$vg_pid" >/dev/null 2>&1
sleep 8
callgrind_control -d "$vg_pid" >/dev/null 2>&1
sleep 1

program_path=$(realpath "$program")
functions() {
  awk -v prog="$program_path" '
    /^ob=/ { ob = substr($0, 4) }
    /^fn=/ && ob == prog {
      name = substr($0, 4); sub(/ .*/, "", name); sub(/'"'"'[0-9]+$/, "", name)
      if (name !~ /^0x/ && !(name in seen)) { seen[name] = 1; print name }
    }' "$@"
}
{
  functions "$work"/cg.out.2
  functions "$work"/cg.out.1
} | awk '!($0 in seen) { seen[$0] = 1; print }' >cmake/code_order.txt
echo "$(wc -l <cmake/code_order.txt) functions in cmake/code_order.txt, the first $(functions "$work"/cg.out.2 | wc -l) run by the idle passes"
