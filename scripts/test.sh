#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds a second
# tree with AddressSanitizer and UndefinedBehaviorSanitizer and runs the unit
# and end-to-end tests there too.
#
# Packages are installed without starting or enabling their services; the
# POP3 test runs its own dovecot on a free port of 127.0.0.1 and stops it.
# The packaging test builds the Debian package, checks it with lintian,
# installs, upgrades, removes and purges it (as root; it skips otherwise).
# The tests leave no process, file or service behind. Tests that skip
# themselves are counted and named at the end, never counted as passed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh tmux dovecot-pop3d iproute2
jobs=${STATORIUM_JOBS:-$(nproc)}  # parallel jobs of the build and the tests

logs=$(mktemp -d /tmp/statorium-test.XXXXXX)
trap 'rm -rf "$logs"' EXIT

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATORIUM_TESTS=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300 | tee "$logs/ctest"

# The sanitizer tree: the unit tests, then the end-to-end tests against the
# sanitized program (a memory error or a leak makes its run fail).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSTATORIUM_SANITIZE=ON -DSTATORIUM_BENCH=OFF -DSTATORIUM_TESTS=ON
cmake --build build-asan -j"$jobs" --target statorium_unit statorium_e2e statorium
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build-asan/tests/statorium_unit --gtest_brief=1 --gtest_output=xml:"$logs/unit.xml" | tee "$logs/unit"
ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300 -L e2e | tee "$logs/ctest-asan"

# Every skipped test by name, then the counts (a skip is never a pass).
scripts/test-summary.sh ctest build "$logs/ctest" gtest-xml "build-asan unit tests" "$logs/unit.xml" \
  ctest build-asan "$logs/ctest-asan"
