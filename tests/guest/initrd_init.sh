#!/bin/busybox sh
# The init of the small initrd that make_image.sh packs for a guest whose
# packages could not be configured on this machine (another architecture):
# loads what the root disk needs, mounts it and hands over to the root's
# own init; with statorium.stage2 on the command line it finishes the
# root's installation (debootstrap's second stage) and powers off.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in virtio_mmio virtio_blk crc16 mbcache jbd2 crc32c_generic ext4; do insmod /modules/$m.ko; done
i=0
while [ ! -b /dev/vda ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
mount -t ext4 -o rw /dev/vda /root || { echo "no root disk"; poweroff -f; }
if grep -q statorium.stage2 /proc/cmdline; then
  mount -t proc proc /root/proc
  mount -t sysfs sys /root/sys
  mount --bind /dev /root/dev
  chroot /root /debootstrap/debootstrap --second-stage && chroot /root depmod -a "$(uname -r)" &&
    echo "second stage done"
  umount /root/dev /root/sys /root/proc 2>/dev/null
  umount /root
  sync
  poweroff -f
fi
umount /proc /sys
mount --move /dev /root/dev
exec switch_root /root /sbin/init
