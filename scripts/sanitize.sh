#!/usr/bin/env bash
# Builds the core libraries, their tests and the fuzz targets with clang under
# the address and undefined-behaviour sanitizers (build-asan/, or $BUILD_DIR),
# and runs those tests and the replay of every fuzz corpus. Extra arguments go
# to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-asan}
bash scripts/deps.sh
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Sanitize} -DLAPVANE_SANITIZE=ON -DLAPVANE_BUILD_FUZZ=ON \
  -DLAPVANE_BUILD_GUI=OFF -DLAPVANE_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
# Any undefined behaviour fails the test that shows it.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
