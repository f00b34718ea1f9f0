#!/usr/bin/env bash
# Configures and builds Lapvane in build/ (or $BUILD_DIR) with every core.
# This is the one build: the README's commands, scripts/start.sh, demo.sh,
# test.sh and the first stage of CI all come here, so what passes in CI is what
# a newcomer gets. Clang with lld and the shared precompiled headers (clang
# reads a precompiled header lazily, so a file compiles two to three times
# faster than with gcc's) keeps a two-core machine within CI's time. The
# build type optimises (Release), since scripts/start.sh runs this program at
# the track; its files compile in 1.6 times the processor time of unoptimised
# ones, against 1.5 for -O1, and it writes no debug information, which would
# make every link of the test programs slow.
# scripts/check-headers.py compiles every header alone, without the
# precompiled headers, so that they hide no missing include.
#   BUILD_DIR    the build folder (default build)
#   BUILD_TYPE   the CMake build type (default Release)
#   CC, CXX      the compilers (default clang, clang++)
# Extra arguments go to CMake after these, so they win.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DLAPVANE_PCH=ON -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
