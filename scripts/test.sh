#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds a second
# tree with AddressSanitizer and UndefinedBehaviorSanitizer and runs the unit
# and end-to-end tests there too.
#
# Packages are installed without starting or enabling their services; the
# POP3 test runs its own dovecot on a free port of 127.0.0.1 and stops it.
# The tests leave no process, file or service behind.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh tmux dovecot-pop3d iproute2
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATORIUM_TESTS=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

# The sanitizer tree: the unit tests, then the end-to-end tests against the
# sanitized program (a memory error or a leak makes its run fail).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSTATORIUM_SANITIZE=ON -DSTATORIUM_BENCH=OFF -DSTATORIUM_TESTS=ON
cmake --build build-asan -j"$jobs" --target statorium_unit statorium_e2e statorium
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build-asan/tests/statorium_unit --gtest_brief=1
ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300 -L e2e
echo "all tests passed"
