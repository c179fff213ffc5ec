#!/usr/bin/env bash
# Checks the link order list against the program it was linked into: every
# listed name is a function the program defines (a name that the code lost,
# or a string that is no symbol, would only be skipped by the linker), both
# groups are there, each sorted by name, and no name comes twice.
# Usage: tests/code_order_check.sh PROGRAM LIST
set -euo pipefail
program=$1
list=$2
status=0

defined=$(nm --defined-only "$program" | awk '$2 ~ /^[tTwW]$/ { print $3 }' | LC_ALL=C sort -u)
missing=$(grep -v '^#' "$list" | LC_ALL=C sort -u | LC_ALL=C comm -23 - <(echo "$defined"))
if [[ -n $missing ]]; then
  echo "$list names functions that $program does not define (run bench/code_order.sh):"
  echo "$missing" | sed 's/^/  /'
  status=1
fi

for group in "idle passes" "start-up"; do
  if ! grep -qx "# $group" "$list"; then
    echo "$list has no group '# $group'"
    status=1
  fi
done

# Each group: the lines after its header up to the next header.
while read -r header; do
  names=$(awk -v h="$header" '$0 == h { on = 1; next } /^#/ { on = 0 } on' "$list")
  if ! echo "$names" | LC_ALL=C sort -c 2>/dev/null; then
    echo "$list: the group '$header' is not sorted by name"
    status=1
  fi
done < <(grep -x '# idle passes\|# start-up' "$list")

duplicates=$(grep -v '^#' "$list" | LC_ALL=C sort | uniq -d)
if [[ -n $duplicates ]]; then
  echo "$list names these twice:"
  echo "$duplicates" | sed 's/^/  /'
  status=1
fi
exit "$status"
