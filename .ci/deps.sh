#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (as root), and unpacks the kernel
# the virtual-machine test boots.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq cmake g++ make pkg-config libgtest-dev libgmock-dev nlohmann-json3-dev \
  libpci-dev libbenchmark-dev clang libclang-rt-dev \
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
