#!/usr/bin/env bash
# Builds the disk of a small Debian guest for the guest tests, without
# mounting anything: debootstrap (minbase) into a folder, the kernel and
# its initrd taken out of that folder, then an ext4 image made from the
# folder with mke2fs -d. The guest runs systemd and udev, and talks to the
# test through the QEMU guest agent only (no network).
#
# Usage: make_image.sh ARCH OUT_DIR PACKAGE.deb
#   ARCH     amd64 or arm64 (debootstrap's names)
#   OUT_DIR  gets disk.img, vmlinuz and initrd.img; root/ is removed at the
#            end, cache/ keeps the downloaded packages for the next build
#   PACKAGE  the package the guest will install: its dependencies are put in
#            the image, the package itself is copied to /root/
# The mirror is the host's Debian mirror (the first URIs of its sources).
set -euo pipefail
arch=$1 out=$2 deb=$3
root=$out/root
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
mirror=${mirror:-http://deb.debian.org/debian}
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")

# The package's dependencies, each the first of its alternatives, without
# versions.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/:any//; s/ //g' | grep . | paste -sd,)
case $arch in
  amd64) kernel=linux-image-amd64 ;;
  arm64) kernel=linux-image-arm64 ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac

rm -rf "$root"
mkdir -p "$out"
foreign=()
[ "$arch" = "$(dpkg --print-architecture)" ] || foreign=(--foreign)
mkdir -p "$out/cache"
debootstrap --variant=minbase --arch="$arch" "${foreign[@]}" --cache-dir="$(realpath "$out/cache")" \
  --include="systemd,systemd-sysv,udev,kmod,qemu-guest-agent,$kernel,$depends" \
  "$suite" "$root" "$mirror" >"$out/debootstrap.log" 2>&1 || {
  tail -n 20 "$out/debootstrap.log" >&2
  exit 1
}

# The guest's own settings: root on the first virtio disk, a console on
# the first serial line, no timers that would run apt or trim the disk.
echo guest >"$root/etc/hostname"
echo '/dev/vda / ext4 rw,errors=remount-ro 0 1' >"$root/etc/fstab"
for unit in apt-daily.timer apt-daily-upgrade.timer fstrim.timer e2scrub_all.timer e2scrub_reap.service \
  systemd-timesyncd.service; do
  ln -sf /dev/null "$root/etc/systemd/system/$unit"
done
# The journal kept on disk, so that a reboot keeps the earlier boot's lines.
mkdir -p "$root/var/log/journal"
cp "$deb" "$root/root/statorium.deb"

if [ ${#foreign[@]} -eq 0 ]; then
  cp "$root"/boot/vmlinuz-* "$out/vmlinuz"
  cp "$root"/boot/initrd.img-* "$out/initrd.img"
fi
rm -f "$out/disk.img"
mke2fs -q -t ext4 -L root -d "$root" "$out/disk.img" 3G
rm -rf "$root"
