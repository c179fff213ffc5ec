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

# The package's dependencies and recommendations (apt installs both), each
# the first of its alternatives, without versions.
depends=$(dpkg-deb -f "$deb" Depends Recommends | sed 's/^[A-Za-z]*: //' | tr ',\n' '\n\n' |
  sed 's/|.*//; s/(.*)//; s/:any//; s/ //g' | grep . | paste -sd,)
case $arch in
  amd64) kernel=linux-image-amd64 ;;
  arm64) kernel=linux-image-arm64 ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac

rm -rf "$root"
mkdir -p "$out"
# A guest of another architecture takes its kernel's modules straight from
# the kernel's package: installing the package there would build an
# initrd under emulation, which takes many minutes.
foreign=() extra=,$kernel
[ "$arch" = "$(dpkg --print-architecture)" ] || { foreign=(--foreign) extra=,busybox-static; }
mkdir -p "$out/cache"
debootstrap --variant=minbase --arch="$arch" "${foreign[@]}" --cache-dir="$(realpath "$out/cache")" \
  --include="systemd,systemd-sysv,udev,kmod,qemu-guest-agent,$depends$extra" \
  "$suite" "$root" "$mirror" >"$out/debootstrap.log" 2>&1 || {
  tail -n 20 "$out/debootstrap.log" >&2
  exit 1
}

# The guest's own settings (written before a second stage, which keeps
# them): root on the first virtio disk, a console on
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

rm -f "$out/disk.img"
if [ ${#foreign[@]} -eq 0 ]; then
  cp "$root"/boot/vmlinuz-* "$out/vmlinuz"
  cp "$root"/boot/initrd.img-* "$out/initrd.img"
  mke2fs -q -t ext4 -L root -d "$root" "$out/disk.img" 3G
  rm -rf "$root"
  exit 0
fi

# Another architecture: its packages are unpacked but not configured. The
# kernel comes out of its package; a small initrd (busybox and the modules
# of the virtio disk and ext4) mounts the disk, and a first boot runs
# debootstrap's second stage in the guest itself.
archives=$root/var/cache/apt/archives
rm -rf "$out/kernel" "$out/initrd"
mkdir -p "$out/kernel" "$out/initrd/bin" "$out/initrd/modules" "$out/initrd/proc" "$out/initrd/sys" \
  "$out/initrd/dev" "$out/initrd/root"
(cd "$out/kernel" && apt-get download -q "$(apt-cache depends "$kernel:$arch" 2>/dev/null |
  sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\).*/\1/p' | head -n1)" >/dev/null 2>&1) || true
image=$(ls "$out"/kernel/linux-image-*.deb 2>/dev/null | head -n1)
[ -n "$image" ] || { echo "no $kernel package for $arch (is $arch added to dpkg?)" >&2; exit 1; }
dpkg-deb -x "$image" "$out/kernel"
rm -f "$image"
cp "$out"/kernel/boot/vmlinuz-* "$out/vmlinuz"
mkdir -p "$root/usr/lib/modules"
cp -a "$out"/kernel/lib/modules/* "$root/usr/lib/modules/"
# dpkg syncs every file it writes, which costs minutes on an emulated disk.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
dpkg-deb --fsys-tarfile "$(ls "$archives"/busybox-static_*.deb | head -n1)" | tar -xO ./bin/busybox \
  >"$out/initrd/bin/busybox"
chmod 755 "$out/initrd/bin/busybox"
for module in virtio_mmio virtio_blk crc16 mbcache jbd2 crc32c_generic ext4; do
  cp "$(find "$out/kernel/lib/modules" -name "$module.ko" | head -n1)" "$out/initrd/modules/"
done
install -m 755 "$(dirname "$0")/initrd_init.sh" "$out/initrd/init"
(cd "$out/initrd" && find . | cpio -o -H newc --quiet | gzip -1) >"$out/initrd.img"
rm -rf "$out/kernel" "$out/initrd"
mke2fs -q -t ext4 -L root -d "$root" "$out/disk.img" 3G
rm -rf "$root"
timeout 1800 qemu-system-aarch64 -nodefaults -no-user-config -display none -M virt -cpu cortex-a72 -accel tcg \
  -m 2048 -smp 4 -nic none -kernel "$out/vmlinuz" -initrd "$out/initrd.img" \
  -append "console=ttyAMA0 statorium.stage2" -drive if=none,id=hd,file="$out/disk.img",format=raw \
  -device virtio-blk-device,drive=hd -serial file:"$out/stage2.log" >"$out/stage2.qemu.log" 2>&1
grep -q "second stage done" "$out/stage2.log" || {
  tail -n 20 "$out/stage2.log" >&2
  exit 1
}
