#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those
# that are missing. Usage: scripts/install-deps.sh [extra-package ...]
set -euo pipefail

packages=(cmake g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev libusb-dev "$@")
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
