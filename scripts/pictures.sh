#!/usr/bin/env bash
# Renders the README's pictures with the program itself: every
# docs/pictures/NAME.conf becomes docs/pictures/NAME.png, written by
# "statorium -o NAME.png --once". Run it after a change to what the program
# draws; the end-to-end tests fail while a picture differs from what the
# program renders.
# Usage: scripts/pictures.sh [program]   (default: build/statorium)
# The configuration must be private to its user (mode 0600), which git cannot
# keep, so each is rendered from a private copy.
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-build/statorium}
if [ ! -x "$program" ]; then
  echo "pictures.sh: no program at $program; build it first (see README.md)" >&2
  exit 1
fi

work=$(mktemp -d /tmp/statorium-pictures.XXXXXX)
trap 'rm -rf "$work"' EXIT
for conf in docs/pictures/*.conf; do
  name=$(basename "$conf" .conf)
  cp "$conf" "$work/$name.conf"
  chmod 600 "$work/$name.conf"
  "$program" -q -o "docs/pictures/$name.png" --once -f "$work/$name.conf"
  echo "docs/pictures/$name.png"
done
