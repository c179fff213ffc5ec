#!/usr/bin/env bash
# Cross-builds the programs, their unit and end-to-end tests and the Debian
# package for arm64 in build-arm64/, with Debian's cross compiler and the
# arm64 libraries through multiarch (installed when missing; the arm64
# architecture is added to dpkg for that).
# Usage: scripts/cross-arm64.sh [--no-tests]
set -euo pipefail
cd "$(dirname "$0")/.."
tests=ON
[ "${1:-}" = --no-tests ] && tests=OFF
jobs=${STATORIUM_JOBS:-$(nproc)}

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
  $sudo apt-get update -qq
fi
# libusb-dev cannot be installed for two architectures at once: its header
# is the host's, the arm64 library comes from libusb-0.1-4:arm64. The arm64
# guest test needs qemu-system-arm and cpio (its initrd).
scripts/install-deps.sh --demo g++-aarch64-linux-gnu libncurses-dev:arm64 libpng-dev:arm64 libedit-dev:arm64 \
  libusb-0.1-4:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libc6-dev:arm64 dpkg-dev file qemu-system-arm cpio

# pkg-config sees the arm64 libraries only, and a libusb.pc of its own.
out=build-arm64
mkdir -p "$out/cross/pkgconfig" "$out/cross/lib"
ln -sf /lib/aarch64-linux-gnu/libusb-0.1.so.4 "$out/cross/lib/libusb.so"
cat >"$out/cross/pkgconfig/libusb.pc" <<PC
Name: libusb
Description: USB access (the arm64 library of libusb-0.1-4:arm64)
Version: 0.1.12
Libs: -L$PWD/$out/cross/lib -lusb
Cflags:
PC
export PKG_CONFIG_LIBDIR=$PWD/$out/cross/pkgconfig:/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig

cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSTATORIUM_TESTS=$tests -DSTATORIUM_BENCH=OFF -DSTATORIUM_LIBUSB="$PWD/$out/cross/lib/libusb.so"
cmake --build "$out" -j"$jobs"
(cd "$out" && cpack -G DEB)
ls "$out"/statorium_*_arm64.deb
