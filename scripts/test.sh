#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds a second
# tree with AddressSanitizer and UndefinedBehaviorSanitizer and runs the unit
# and end-to-end tests there too.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh tmux dovecot-pop3d iproute2
# The POP3 test starts a private dovecot on a free loopback port; on CI, a
# system one that installing the package may have started is stopped.
if [ "${CI:-}" = true ] && command -v service >/dev/null; then
  service dovecot stop >/dev/null 2>&1 || true
fi
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

# The sanitizer tree: the unit tests, then the end-to-end tests against the
# sanitized program (a memory error or a leak makes its run fail).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSTATORIUM_SANITIZE=ON -DSTATORIUM_BENCH=OFF
cmake --build build-asan -j"$jobs" --target statorium_unit statorium_e2e statorium
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build-asan/tests/statorium_unit --gtest_brief=1
ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300 -L e2e
echo "all tests passed"
