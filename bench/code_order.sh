#!/usr/bin/env bash
# Writes cmake/code_order.txt: the functions of the program that the passes of
# the idle screen run (the screen of bench/idle_process.sh), then those only
# start-up runs, one symbol a line. The build places them side by side in that
# order, so an idle pass runs through a few neighbouring pages of text and the
# idle daemon maps fewer pages. Run it after a change that moves the idle path
# to other functions; a stale list only costs pages, never behaviour.
# Each group is sorted by name, so that two runs that saw the same functions
# write the same file, and holds only names the program defines (a caller
# such as "(below main)" that valgrind names is left out).
# With --check, writes nothing and exits 1 when the list the passes give now
# differs from cmake/code_order.txt (it was not rewritten after they changed).
# Needs valgrind. Usage: bench/code_order.sh [--check] [program]
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [[ ${1:-} == --check ]]; then
  check=1
  shift
fi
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
# The names the program defines in its text, once each.
nm --defined-only "$program" | awk '$2 ~ /^[tTwW]$/ { print $3 }' | sort -u >"$work/defined.txt"
defined() { awk 'NR == FNR { known[$0] = 1; next } $0 in known' "$work/defined.txt" -; }
functions "$work"/cg.out.2 | awk 'NR == FNR { shared[$0] = 1; next } !($0 in shared)' <(shared_names) - |
  defined | LC_ALL=C sort -u >"$work/idle.txt"
functions "$work"/cg.out.1 | defined | awk 'NR == FNR { idle[$0] = 1; next } !($0 in idle)' "$work/idle.txt" - |
  LC_ALL=C sort -u >"$work/start.txt"
{
  echo "# Written by bench/code_order.sh: the functions the idle passes run, then"
  echo "# those only start-up runs; each group sorted by name."
  echo "# idle passes"
  cat "$work/idle.txt"
  echo "# start-up"
  cat "$work/start.txt"
} >"$work/code_order.txt"
if ((check)); then
  if cmp -s "$work/code_order.txt" cmake/code_order.txt; then
    echo "cmake/code_order.txt is up to date"
    exit 0
  fi
  echo "cmake/code_order.txt differs from what the passes run now (bench/code_order.sh rewrites it):"
  diff cmake/code_order.txt "$work/code_order.txt" | grep '^[<>]' || true
  exit 1
fi
cp "$work/code_order.txt" cmake/code_order.txt
echo "$(grep -vc '^#' cmake/code_order.txt) functions in cmake/code_order.txt, the first $(wc -l <"$work/idle.txt") run by the idle passes"
