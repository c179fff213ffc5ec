#!/usr/bin/env bash
# The end of scripts/test.sh counts and names every skipped test: here on a
# real ctest run of a program with a skipping test (ctest 3.25 indents the
# list of skips with a tab), on that program's own report as the sanitizer
# tree's unit run writes it (--gtest_brief=1 prints no names of skipped
# tests), and on a recorded log of a ctest that indents with blanks.
# Usage: tests/summary/check.sh FIXTURE SUMMARY-SCRIPT
set -euo pipefail
fixture=$1
summary=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A ctest tree of the fixture's two tests, with the skip rule of the suite.
mkdir "$work/tree"
for name in Passes SkipsOnPurpose; do
  cat >>"$work/tree/CTestTestfile.cmake" <<CMAKE
add_test(SummaryFixture.$name "$fixture" "--gtest_filter=SummaryFixture.$name")
set_tests_properties(SummaryFixture.$name PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")
CMAKE
done
ctest --test-dir "$work/tree" >"$work/ctest" 2>&1
"$fixture" --gtest_brief=1 --gtest_output=xml:"$work/unit.xml" >"$work/unit" 2>&1

cat >"$work/older-ctest" <<'LOG'
    Start 7: Recorded.SkippedToo
1/1 Test #7: Recorded.SkippedToo ..............***Skipped   0.01 sec

100% tests passed, 0 tests failed out of 1

The following tests did not run:
    7 - Recorded.SkippedToo (Skipped)
    8 - Recorded.NotASkip (Disabled)
LOG

status=0
expect() {  # expect NAME EXPECTED-STATUS EXPECTED-OUTPUT ARGS...
  local name=$1 want_status=$2 want=$3 got got_status=0
  shift 3
  got=$(bash "$summary" "$@" 2>&1) || got_status=$?
  if [ "$got" != "$want" ] || [ "$got_status" -ne "$want_status" ]; then
    echo "FAILED: $name (exit $got_status, expected $want_status)"
    diff <(echo "$want") <(echo "$got") || true
    status=1
  else
    echo "ok: $name"
  fi
}

grep -q $'^\t *[0-9]* - SummaryFixture.SkipsOnPurpose (Skipped)$' "$work/ctest" ||
  echo "note: this ctest does not indent its list of skips with a tab"

expect "a skip in a ctest run" 0 "1 test skipped:
  SummaryFixture.SkipsOnPurpose (build)
tests: 1 passed, 0 failed, 1 skipped" ctest build "$work/ctest"

expect "a skip in a brief test program run" 0 "1 test skipped:
  SummaryFixture.SkipsOnPurpose (build-asan unit tests)
tests: 1 passed, 0 failed, 1 skipped" gtest-xml "build-asan unit tests" "$work/unit.xml"

expect "every part, a blank-indented log among them" 0 "3 tests skipped:
  Recorded.SkippedToo (build-asan)
  SummaryFixture.SkipsOnPurpose (build)
  SummaryFixture.SkipsOnPurpose (build-asan unit tests)
tests: 2 passed, 0 failed, 3 skipped" \
  ctest build "$work/ctest" gtest-xml "build-asan unit tests" "$work/unit.xml" ctest build-asan "$work/older-ctest"

sed 's/ 0 tests failed out of 2/ 1 tests failed out of 2/' "$work/ctest" >"$work/failed-ctest"
expect "a failure is counted and fails the summary" 1 "1 test skipped:
  SummaryFixture.SkipsOnPurpose (build)
tests: 0 passed, 1 failed, 1 skipped" ctest build "$work/failed-ctest"

exit $status
