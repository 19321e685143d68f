#!/bin/busybox sh
# /init of the test guest: mounts the kernel's file systems, runs the checks, shows what
# vorlex printed between markers the host looks for, and powers the machine off.
bb=/bin/busybox
$bb mount -t proc proc /proc
$bb mount -t sysfs sysfs /sys
$bb mount -t devtmpfs devtmpfs /dev
# No /run/lock, as on a rescue system booted from an initramfs: vorlex makes its own /run/vorlex.
echo "guest: up, kernel $($bb uname -r)"

echo "guest: iomem begin"
$bb cat /proc/iomem
echo "guest: iomem end"

/test/guest_probe /test/rom.bin
echo "guest: probe status $?"

cd /test/work
/test/vorlex </dev/null >/test/vorlex.out 2>/test/vorlex.err
echo "guest: vorlex status $?"
echo "guest: lock directory $($bb stat -c '%a %u %F' /run/vorlex)"
echo "guest: vorlex stdout begin"
$bb od -An -tx1 -v /test/vorlex.out
echo "guest: vorlex stdout end"
echo "guest: vorlex stderr begin"
$bb cat /test/vorlex.err
echo "guest: vorlex stderr end"

# The front end's answers that need no card: the help, and the list of display controllers
# read from the kernel's PCI files.
for opt in help list; do
  /test/vorlex --$opt </dev/null >/test/$opt.out 2>/test/$opt.err
  echo "guest: $opt status $?"
  for part in out err; do
    echo "guest: $opt std$part begin"
    $bb cat /test/$opt.$part
    echo "guest: $opt std$part end"
  done
done

# The snapshot of this machine: the card's part does not answer (nothing but the option ROM
# sits behind its ROM BAR), so the ROM file holds what the ROM window shows.
/test/vorlex --snapshot /test/snap </dev/null >/test/snapshot.out 2>/test/snapshot.err
echo "guest: snapshot status $?"
for part in out err; do
  echo "guest: snapshot std$part begin"
  $bb cat /test/snapshot.$part
  echo "guest: snapshot std$part end"
done
echo "guest: snapshot rom mode $($bb stat -c '%a' /test/snap/card0.rom)"
echo "guest: snapshot machine begin"
$bb cat /test/snap/machine.json
echo "guest: snapshot machine end"
# As far as the ROM BAR holds the ROM: the size of its resource line (the seventh).
for d in /sys/bus/pci/devices/*; do
  [ "$($bb cat $d/vendor)" = 0x1002 ] || continue
  set -- $($bb sed -n 7p $d/resource)
  bar=$(( $2 - $1 + 1 ))
done
rom=$($bb wc -c </test/rom.bin)
[ "$bar" -lt "$rom" ] && rom=$bar
if $bb cmp -n "$rom" /test/rom.bin /test/snap/card0.rom; then
  echo "guest: snapshot rom equal for $rom bytes"
else
  echo "guest: snapshot rom differs"
fi

# The way back on this card, named by its address as --list shows it: its part does not
# answer, so it is neither read whole nor compared, and no file is written.
for d in /sys/bus/pci/devices/*; do
  [ "$($bb cat $d/vendor)" = 0x1002 ] && address=$($bb basename $d)
done
/test/vorlex --card "$address" --read /test/read.rom </dev/null >/test/read.out 2>/test/read.err
echo "guest: read status $?"
/test/vorlex --card "$address" --verify /test/rom.bin </dev/null >/test/verify.out 2>/test/verify.err
echo "guest: verify status $?"
for cmd in read verify; do
  for part in out err; do
    echo "guest: $cmd std$part begin"
    $bb cat /test/$cmd.$part
    echo "guest: $cmd std$part end"
  done
done
[ -e /test/read.rom ] && echo "guest: read file left" || echo "guest: read file none"

echo "guest: done"
$bb poweroff -f
