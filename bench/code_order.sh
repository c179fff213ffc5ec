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
# The program's functions that ran their own instructions in a dump (callers
# that only passed through, such as main, do not count), in the dump's order.
functions() {
  awk -v prog="$program_path" '
    /^ob=/ { ob = substr($0, 4); next }
    /^fn=/ { name = substr($0, 4); sub(/ .*/, "", name); sub(/'"'"'[0-9]+$/, "", name); after_call = 0; next }
    /^calls=/ { after_call = 1; next }
    /^[0-9+-]/ {
      if (after_call) { after_call = 0; next }
      if (ob == prog && name !~ /^0x/ && !(name in seen)) { seen[name] = 1; print name }
    }' "$@"
}
# A name that several local functions share (a clone of a library template in
# every file) pulls all of them together: such names go with start-up, not
# among the few pages the passes run through.
shared_names() { nm "$program" | awk '{ print $NF }' | sort | uniq -d; }
functions "$work"/cg.out.2 | awk 'NR == FNR { shared[$0] = 1; next } !($0 in shared)' <(shared_names) - >"$work/idle.txt"
cat "$work/idle.txt" <(functions "$work"/cg.out.1) | awk '!($0 in seen) { seen[$0] = 1; print }' >cmake/code_order.txt
echo "$(wc -l <cmake/code_order.txt) functions in cmake/code_order.txt, the first $(wc -l <"$work/idle.txt") run by the idle passes"
