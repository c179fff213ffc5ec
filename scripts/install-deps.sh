#!/usr/bin/env bash
# Installs the Debian packages that are missing, and only those. A package
# that brings a service (dovecot for the POP3 test, mosquitto for the MQTT
# tests) is installed without starting it and without enabling it at boot:
# the tests start their own private instance, and the machine keeps the
# services it had.
# Usage: scripts/install-deps.sh [--demo] [extra-package ...]
#   --demo   only what building and running the program needs (no test or
#            benchmark libraries)
set -euo pipefail

program=(cmake g++ pkg-config libncurses-dev libusb-dev libedit-dev libpng-dev)
# The tests and benchmarks; dpkg-dev (dpkg-shlibdeps), file, lintian and
# systemd (systemd-analyze) build and check the Debian package and its unit;
# qemu-system-x86, debootstrap and e2fsprogs (mke2fs) build and boot the
# guest of the guest tests.
checks=(libgtest-dev libgmock-dev libbenchmark-dev dpkg-dev file lintian systemd qemu-system-x86 debootstrap e2fsprogs)
checks+=(mosquitto mosquitto-clients libmosquitto1)  # the MQTT tests' broker, its clients, the plugin's library
if [ "${1:-}" = --demo ]; then
  shift
  packages=("${program[@]}" "$@")
else
  packages=("${program[@]}" "${checks[@]}" "$@")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# Maintainer scripts start services through invoke-rc.d or
# deb-systemd-invoke, which both ask /usr/sbin/policy-rc.d first; exit
# status 101 forbids the start. A policy already in place is left alone.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  $sudo sh -c "printf '#!/bin/sh\nexit 101\n' > $policy && chmod 755 $policy"
  trap '$sudo rm -f "$policy"' EXIT
fi

installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
before=$(installed)
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"

# Services that the new packages (dependencies included) enabled for the
# next boot are disabled again.
for p in $(comm -13 <(echo "$before") <(installed)); do
  while read -r file; do
    case "$file" in
      /lib/systemd/system/*.service | /lib/systemd/system/*.socket | /usr/lib/systemd/system/*.service | \
        /usr/lib/systemd/system/*.socket)
        $sudo deb-systemd-helper disable "$(basename "$file")" >/dev/null 2>&1 || true ;;
      /etc/init.d/?*)
        $sudo update-rc.d "$(basename "$file")" disable >/dev/null 2>&1 || true ;;
    esac
  done < <(dpkg-query -L "$p" 2>/dev/null)
done
