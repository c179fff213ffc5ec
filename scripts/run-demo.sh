#!/usr/bin/env bash
# Installs what the demo needs and is missing, builds the program (without
# the tests) and starts the demo: a 20x4 character display drawn in this
# terminal, in the foreground. The arrow keys Up and Down switch pages;
# Ctrl-C quits.
# The configuration must be private to its user (mode 0600), which git cannot
# keep, so a private copy is made in a temporary file.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "run-demo.sh: the demo draws in a terminal; start it from one" >&2
  exit 1
fi

scripts/install-deps.sh --demo
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATORIUM_TESTS=OFF -DSTATORIUM_BENCH=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" --target statorium

conf=$(mktemp /tmp/statorium-demo.XXXXXX)
trap 'rm -f "$conf"' EXIT
cp examples/demo.conf "$conf"
chmod 600 "$conf"
echo "Starting the demo: Up/Down switch pages, Ctrl-C quits."
build-demo/statorium -F -f "$conf"
