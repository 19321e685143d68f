#!/usr/bin/env bash
# Boots a real Linux kernel in QEMU with an ATI display device carrying real firmware and
# runs the Linux platform's checks and vorlex inside it.
#
#   run_guest.sh MAKE_INITRAMFS GUEST_PROBE VORLEX WORK_DIR VORLEX_SIM
#
# The kernel comes from VORLEX_TEST_KERNEL (default: where .ci/deps.sh unpacks it), the ROM
# from VORLEX_TEST_ROM (default: the seabios package's ATI VGA BIOS). Exit status 0 when every
# check in the guest passed, 77 (skipped) when this machine cannot run QEMU at all, 1 otherwise.
set -uo pipefail

make_initramfs=$1
guest_probe=$2
vorlex=$3
work=$4
vorlex_sim=$5
here=$(cd "$(dirname "$0")" && pwd)

kernel_dir=/var/cache/vorlex/test-kernel
kernel=${VORLEX_TEST_KERNEL:-$kernel_dir/vmlinuz}
rom=${VORLEX_TEST_ROM:-/usr/share/seabios/vgabios-ati.bin}
# The seabios ATI BIOS is built for the RV100 model of the device (1002:5159).
model=${VORLEX_TEST_MODEL:-rv100}
busybox=${VORLEX_TEST_BUSYBOX:-/bin/busybox}
qemu=qemu-system-x86_64
boot_seconds=${VORLEX_TEST_TIMEOUT:-60}
skipped=77

fail() { echo "kernel test: $*" >&2; exit 1; }

case "$(uname -s)-$(uname -m)" in
  Linux-x86_64) ;;
  *) echo "kernel test skipped: QEMU's x86 machine is not run on $(uname -s) $(uname -m)"; exit $skipped ;;
esac
# .ci/deps.sh installs QEMU, busybox, the firmware and the kernel; where it ran, every one
# must be there.
if [ ! -d "$kernel_dir" ] && ! command -v $qemu >/dev/null 2>&1 && [ -z "${VORLEX_TEST_KERNEL:-}" ]; then
  echo "kernel test skipped: neither QEMU nor the test kernel is installed (bash .ci/deps.sh as root installs them)"
  exit $skipped
fi
command -v $qemu >/dev/null 2>&1 || fail "$qemu not found (package qemu-system-x86)"
[ -r "$kernel" ] || fail "no kernel at $kernel (.ci/deps.sh unpacks one there)"
[ -r "$rom" ] || fail "no ROM image at $rom (package seabios)"
[ -x "$busybox" ] || fail "no static busybox at $busybox (package busybox-static)"

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
manifest=$work/manifest
# The shared libraries both programs load, at the paths the dynamic loader looks in.
libs=$(ldd "$guest_probe" "$vorlex" | awk '/=> \// {print $3} /^[[:space:]]+\// {print $1}' | sort -u)
{
  for d in /bin /dev /proc /sys /run /tmp /test /test/work; do echo "dir $d 0755"; done
  for lib in $libs; do
    path=""
    for part in $(dirname "$lib" | tr / ' '); do path="$path/$part"; echo "dir $path 0755"; done
  done
  echo "nod /dev/console 0600 c 5 1"
  echo "file /bin/busybox 0755 $busybox"
  echo "slink /bin/sh busybox"
  echo "file /init 0755 $here/guest_init.sh"
  echo "file /test/guest_probe 0755 $guest_probe"
  echo "file /test/vorlex 0755 $vorlex"
  echo "file /test/rom.bin 0644 $rom"
  for lib in $libs; do echo "file $lib 0755 $(readlink -f "$lib")"; done
} | awk '!seen[$2]++' >"$manifest" || fail "cannot list the guest's files"
"$make_initramfs" "$work/initramfs.cpio" "$manifest" || fail "cannot build the initramfs"

console=$work/console.log
start=$(date +%s)
timeout -k 5 "$boot_seconds" $qemu -machine q35 -m 512 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 panic=-1 quiet" \
  -device pcie-root-port,id=rp1,bus=pcie.0,chassis=1 \
  -device "ati-vga,model=$model,romfile=$rom,bus=rp1" -vga none \
  </dev/null >"$console" 2>"$work/qemu.err"
qemu_status=$?
elapsed=$(( $(date +%s) - start ))
tr -d '\r' <"$console" >"$console.txt"

show_tail() { echo "--- last lines of the guest console ---" >&2; tail -n 25 "$console.txt" >&2; cat "$work/qemu.err" >&2; }
if [ $qemu_status -eq 124 ] || [ $qemu_status -eq 137 ]; then
  show_tail; fail "the guest did not power off within $boot_seconds s (killed)"
fi
grep -q '^guest: done' "$console.txt" || { show_tail; fail "the guest stopped before the end (QEMU status $qemu_status)"; }
echo "guest ran for $elapsed s"

status=0
grep -E '^(ok|FAIL|  said:|probe:) ' "$console.txt"
grep -q '^FAIL ' "$console.txt" && status=1
grep -q '^guest: probe status 0$' "$console.txt" || { echo "kernel test: the platform probe failed" >&2; status=1; }

# vorlex on this card: the device has no AGP or PCI Express capability, so the vendor
# detection does not take it: the banner and the unknown-card line, status 0.
grep -q '^guest: vorlex status 0$' "$console.txt" || { grep '^guest: vorlex status' "$console.txt" >&2; status=1; }
sed -n '/^guest: vorlex stdout begin$/,/^guest: vorlex stdout end$/p' "$console.txt" | sed '1d;$d' |
  tr -s ' \n' '  ' | sed 's/^ //; s/ $//' >"$work/vorlex.hex"
printf '\nMorvane Flash Utility V1.5\n\nThis VGA card is UNKNOWN\n\n' | od -An -tx1 -v |
  tr -s ' \n' '  ' | sed 's/^ //; s/ $//' >"$work/expected.hex"
if ! cmp -s "$work/vorlex.hex" "$work/expected.hex"; then
  echo "kernel test: vorlex printed (bytes) $(cat "$work/vorlex.hex"), expected $(cat "$work/expected.hex")" >&2
  status=1
else
  echo "ok vorlex: banner and unknown card, status 0"
fi
sed -n '/^guest: vorlex stderr begin$/,/^guest: vorlex stderr end$/p' "$console.txt" | sed '1d;$d' >"$work/vorlex.err"
if [ -s "$work/vorlex.err" ]; then
  echo "kernel test: vorlex wrote to standard error:" >&2; cat "$work/vorlex.err" >&2; status=1
fi

# The run lock's directory, which vorlex made itself on a system that has no /run/lock.
if grep -q '^guest: lock directory 700 0 directory$' "$console.txt"; then
  echo "ok lock: /run/vorlex made 0700, root's"
else
  echo "kernel test: $(grep '^guest: lock directory' "$console.txt"), expected 700 0 directory" >&2; status=1
fi

# vorlex --help and --list in the guest: status 0, nothing on standard error. The help
# starts with the usage line; the list has the card's row as the kernel's PCI files show it
# (no AGP or PCI Express capability, no driver bound in this initramfs, no quendrix.cfg) and
# says the program would work on no card.
section() { sed -n "/^guest: $1 begin\$/,/^guest: $1 end\$/p" "$console.txt" | sed '1d;$d'; }
for opt in help list; do
  grep -q "^guest: $opt status 0\$" "$console.txt" || { grep "^guest: $opt status" "$console.txt" >&2; status=1; }
  if [ -n "$(section "$opt stderr")" ]; then
    echo "kernel test: vorlex --$opt wrote to standard error:" >&2; section "$opt stderr" >&2; status=1
  fi
done
if section "help stdout" | head -n 1 | grep -q '^usage: vorlex \[--help\] \[--version\] \[--list\]'; then
  echo "ok help: the usage, status 0"
else
  echo "kernel test: vorlex --help printed:" >&2; section "help stdout" >&2; status=1
fi
card=$(grep -o '^card 0: bus [0-9]* slot [0-9]*, 1002:[0-9a-f]*' "$console.txt" |
  sed -E 's/^card 0: bus ([0-9]+) slot ([0-9]+), 1002:([0-9a-f]+)$/\1 \2 \3/')
read -r card_bus card_slot card_device <<<"$card"
list=$(section "list stdout")
row=$(printf '  0000:%02x:%02x.0  1002:%s  030000  none ' "${card_bus:-0}" "${card_slot:-0}" "${card_device:-none}")
if [ -n "$card" ] && grep -qE "^${row//./\\.} +none +[0-9]+ KiB +no: no quendrix.cfg was read\$" <<<"$list" &&
   [ "$(tail -n 1 <<<"$list")" = "The program would work on no card here." ]; then
  echo "ok list: the card's row from the kernel's PCI files, no card taken"
else
  echo "kernel test: vorlex --list printed (expected a row starting '$row'):" >&2; echo "$list" >&2; status=1
fi

# vorlex --snapshot on this card: nothing but the option ROM sits behind the ROM BAR, so the
# part does not answer; the snapshot says so (status 1, one line on standard error), keeps
# the ROM window in card0.rom, which holds the ROM given to QEMU, and vorlex-sim refuses the
# machine with what is missing.
grep -q '^guest: snapshot status 1$' "$console.txt" || { grep '^guest: snapshot status' "$console.txt" >&2; status=1; }
snapshot_err=$(section "snapshot stderr")
expected_err=$(grep -o '^card 0: bus [0-9]* slot [0-9]*, 1002:[0-9a-f]*' "$console.txt" |
  sed -E 's/^card 0: bus ([0-9]+) slot ([0-9]+), 1002:([0-9a-f]+)$/vorlex: the card at bus \1 slot \2 (0x1002:0x\3): its flash part does not answer its identification; the snapshot says so and holds what its ROM window shows/')
if [ -z "$expected_err" ] || [ "$snapshot_err" != "$expected_err" ]; then
  echo "kernel test: vorlex --snapshot said on standard error: $snapshot_err" >&2; status=1
else
  echo "ok snapshot: the part does not answer, said on standard error"
fi
mkdir -p "$work/snap" && section "snapshot machine" >"$work/snap/machine.json"
if grep -q '"flash_answer": "none"' "$work/snap/machine.json" && grep -q '"rom": "card0.rom"' "$work/snap/machine.json"; then
  echo "ok snapshot: machine file with the part that does not answer and its ROM file"
else
  echo "kernel test: the snapshot's machine file:" >&2; cat "$work/snap/machine.json" >&2; status=1
fi
if grep -q '^guest: snapshot rom mode 600$' "$console.txt"; then
  echo "ok snapshot: card0.rom is 0600, for root alone"
else
  echo "kernel test: $(grep '^guest: snapshot rom mode' "$console.txt"), expected 600" >&2; status=1
fi
if grep -q '^guest: snapshot rom equal for [0-9]* bytes$' "$console.txt"; then
  echo "ok snapshot: card0.rom holds the ROM given to QEMU ($(grep -o 'equal for [0-9]* bytes' "$console.txt"))"
else
  echo "kernel test: the snapshot's card0.rom does not hold the ROM given to QEMU" >&2; status=1
fi
refusal=$("$vorlex_sim" --machine "$work/snap/machine.json" -- -i 2>&1 >/dev/null)
refused=$?
if [ $refused -eq 2 ] && [ "$refusal" = "vorlex-sim: $work/snap/machine.json: key 'cards[0].flash_answer': this card's flash part did not answer its identification when the snapshot was taken, so the part is missing; name it with \"flash\" in place of this key" ]; then
  echo "ok snapshot: vorlex-sim refuses the machine, saying the part is missing"
else
  echo "kernel test: vorlex-sim on the snapshot: status $refused, $refusal" >&2; status=1
fi
# vorlex --read and --verify on the card, named with --card: its part does not answer, so
# --read refuses it (status 1) and --verify compares nothing (status 3), each with the line
# that says so and what to do, nothing on standard output and no file written.
address=$(printf '0000:%02x:%02x.0' "${card_bus:-0}" "${card_slot:-0}")
unanswered="vorlex: the card at $address (1002:${card_device:-none}): its flash part does not answer its identification, so its size is not known and it cannot be read whole; -s FILE saves the BIOS image its ROM window shows"
for check in "read 1" "verify 3"; do
  read -r cmd want <<<"$check"
  if grep -q "^guest: $cmd status $want\$" "$console.txt" && [ -z "$(section "$cmd stdout")" ] &&
     [ "$(section "$cmd stderr")" = "$unanswered" ]; then
    echo "ok $cmd: the part does not answer, refused with status $want"
  else
    echo "kernel test: vorlex --$cmd: $(grep "^guest: $cmd status" "$console.txt"), expected $want;" \
         "standard output: $(section "$cmd stdout"); standard error: $(section "$cmd stderr")" >&2
    status=1
  fi
done
grep -q '^guest: read file none$' "$console.txt" || { echo "kernel test: vorlex --read left a file" >&2; status=1; }
exit $status
