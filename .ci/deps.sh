#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (as root), and unpacks the kernel
# the virtual-machine test boots.
#
# usage: deps.sh [program]
#   program: only what building the program's executables needs (no test suite, no clang,
#   no virtual machine), for a build with -DVORLEX_TESTS=OFF.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
program_packages="cmake g++ make pkg-config nlohmann-json3-dev libpci-dev"
apt-get update -qq
if [ "${1:-}" = program ]; then
  # shellcheck disable=SC2086 # a list of package names
  apt-get install -y -qq $program_packages >/dev/null
  exit 0
fi
# shellcheck disable=SC2086
apt-get install -y -qq $program_packages libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev \
  qemu-system-x86 busybox-static seabios ipxe-qemu >/dev/null

# The test kernel: Debian's current kernel package, unpacked only (no install hooks run, the
# machine's own kernel is untouched).
kernel_dir=/var/cache/vorlex/test-kernel
if [ ! -r "$kernel_dir/vmlinuz" ]; then
  package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  download=$(mktemp -d)
  chmod 755 "$download"  # apt fetches as its own user
  (cd "$download" && apt-get download -qq "$package" >/dev/null)
  dpkg-deb -x "$download"/*.deb "$download/unpacked"
  mkdir -p "$kernel_dir"
  cp "$download"/unpacked/boot/vmlinuz-* "$kernel_dir/vmlinuz"
  cp "$download"/unpacked/boot/config-* "$kernel_dir/config"
  rm -rf "$download"
fi
