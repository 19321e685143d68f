#!/bin/busybox sh
# /init of the test guest: mounts the kernel's file systems, runs the checks, shows what
# vorlex printed between markers the host looks for, and powers the machine off.
bb=/bin/busybox
$bb mount -t proc proc /proc
$bb mount -t sysfs sysfs /sys
$bb mount -t devtmpfs devtmpfs /dev
$bb mkdir -p /run/lock
echo "guest: up, kernel $($bb uname -r)"

echo "guest: iomem begin"
$bb cat /proc/iomem
echo "guest: iomem end"

/test/guest_probe /test/rom.bin
echo "guest: probe status $?"

cd /test/work
/test/vorlex </dev/null >/test/vorlex.out 2>/test/vorlex.err
echo "guest: vorlex status $?"
echo "guest: vorlex stdout begin"
$bb od -An -tx1 -v /test/vorlex.out
echo "guest: vorlex stdout end"
echo "guest: vorlex stderr begin"
$bb cat /test/vorlex.err
echo "guest: vorlex stderr end"

echo "guest: done"
$bb poweroff -f
