#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq cmake g++ make pkg-config libgtest-dev libgmock-dev nlohmann-json3-dev \
  libpci-dev libbenchmark-dev clang libclang-rt-dev >/dev/null
