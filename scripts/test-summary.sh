#!/usr/bin/env bash
# Prints the end of a test run from the logs of its parts: every skipped test
# by name, with the part it was skipped in, then one line with the counts
# ("tests: N passed, N failed, N skipped"). A skip is never counted as passed.
# Exits 1 when a part failed a test.
#
# Usage: scripts/test-summary.sh KIND LABEL FILE [KIND LABEL FILE ...]
#   KIND   ctest: what ctest printed;
#          gtest-xml: the report of a test program run with
#          --gtest_output=xml:FILE (--gtest_brief=1 prints no names of
#          skipped tests, the report has them)
#   LABEL  the part, shown after each name ("build", "build-asan")
set -euo pipefail

# ctest lists a skipped test under "The following tests did not run:" as
# "<number> - <name> (Skipped)", indented with blanks; ctest 3.25 indents
# with a tab.
ctest_skipped() { sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (Skipped)$/\1/p' "$1"; }
# "100% tests passed, 0 tests failed out of 1234" gives "0 1234"; a skip is
# among the tests ctest counts as passed there.
ctest_counts() {
  local line
  line=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$1" | tail -n 1)
  echo "${line:-0 0}"
}

# The report has one element per test that ran:
# <testcase name="N" ... status="run" result="skipped" ... classname="S">.
gtest_skipped() {
  sed -n 's/^[[:space:]]*<testcase name="\([^"]*\)".* status="run" result="skipped".* classname="\([^"]*\)".*/\2.\1/p' "$1"
}
gtest_counts() {
  local failed ran
  failed=$(sed -n 's/^<testsuites .* failures="\([0-9]*\)".*/\1/p' "$1" | head -n 1)
  ran=$(grep -c '^[[:space:]]*<testcase .* status="run"' "$1" || true)
  echo "${failed:-0} ${ran:-0}"
}

if [ $# -eq 0 ] || [ $(($# % 3)) -ne 0 ]; then
  echo "usage: $0 KIND LABEL FILE [KIND LABEL FILE ...]" >&2
  exit 2
fi

names=""
failed=0
total=0
while [ $# -gt 0 ]; do
  kind=$1 label=$2 file=$3
  shift 3
  case $kind in
    ctest) part=$(ctest_skipped "$file") counts=$(ctest_counts "$file") ;;
    gtest-xml) part=$(gtest_skipped "$file") counts=$(gtest_counts "$file") ;;
    *) echo "$0: unknown kind '$kind'" >&2; exit 2 ;;
  esac
  [ -n "$part" ] && names+=$(echo "$part" | sed "s/\$/ ($label)/")$'\n'
  failed=$((failed + ${counts% *}))
  total=$((total + ${counts#* }))
done

names=$(printf '%s' "$names" | LC_ALL=C sort -u)
skipped=0
[ -n "$names" ] && skipped=$(echo "$names" | wc -l)
if [ "$skipped" -gt 0 ]; then
  [ "$skipped" -eq 1 ] && echo "1 test skipped:" || echo "$skipped tests skipped:"
  echo "$names" | sed 's/^/  /'
fi
echo "tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
