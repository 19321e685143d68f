#!/usr/bin/env bash
# Builds the project and runs the whole test suite (build-debug), then again under the address
# and undefined-behaviour sanitizers (build-sanitize), the bounded fuzz runs with clang
# (build-fuzz), and a Release build of everything with warnings as errors (build-release).
# Each build has a directory of its own: build/ is the README's Release build, the one that
# `cmake --install build` installs, and is never touched here.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# Debug builds with light optimisation: a simulated flash runs millions of bus accesses, which
# take several times longer at -O0 (and longer still under the sanitizers).
debug_flags="-g -O1"

cmake -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=$debug_flags" -DVORLEX_WERROR=ON >/dev/null
cmake --build build-debug -j "$jobs"
ctest --test-dir build-debug --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=$debug_flags" -DVORLEX_WERROR=ON -DVORLEX_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The fuzz targets as libFuzzer executables (clang, with the same sanitizers), each run for a
# bounded time from its seed corpus. Only the fuzz targets are built here.
if command -v clang++ >/dev/null 2>&1; then
  CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O2 -DVORLEX_WERROR=OFF \
    -DVORLEX_SANITIZE=ON -DVORLEX_FUZZ=ON >/dev/null
  cmake --build build-fuzz -j "$jobs" --target vorlex_fuzz_all
  ctest --test-dir build-fuzz -L fuzz-run --output-on-failure -j "$jobs"
else
  echo "clang++ not found: the bounded fuzz runs are skipped (the corpus replays ran above)"
fi

# Release, as users build it, with the same warnings as errors: the optimiser's analyses find
# warnings a Debug build does not. The suite runs once more on the optimised code; the
# virtual-machine guests (label "kernel") already ran in the Debug build.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVORLEX_WERROR=ON >/dev/null
cmake --build build-release -j "$jobs"
ctest --test-dir build-release --output-on-failure -j "$jobs" -LE kernel
