#!/usr/bin/env bash
# Builds the tests of the code that starts threads with clang under the thread
# sanitizer (build-tsan/, or $BUILD_DIR) and runs the suites that drive those
# threads: the database writer and its queue, the input thread against a real
# server on 127.0.0.1, the relay with slow and fast clients, Get Session and
# replay, the deflate and the inflate by pieces, the session read on threads
# and a load's cars re-keyed on threads, the bridge message thread with its
# hand-overs, the settings writer that writes INI files behind the windows,
# the append writer of the session files and the row memo's thread that faults
# in its next array, and the packing of logs on a thread of its own while the
# caller polls and stops it. Any report fails the run; scripts/tsan.supp lists the
# races known to be benign, each with the reason. Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-tsan}
bash scripts/deps.sh
# Precompiled headers cut the build to a third; scripts/check-headers.py, which
# compiles every header without them, catches a missing include.
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Sanitize} -DLAPVANE_TSAN=ON -DLAPVANE_SANITIZE=OFF -DLAPVANE_BUILD_FUZZ=OFF \
  -DLAPVANE_BUILD_GUI=OFF -DLAPVANE_BUILD_BENCH=OFF -DLAPVANE_PCH=ON "$@" >/dev/null
# Only the program of those suites (tests/CMakeLists.txt) and what it links.
cmake --build "$BUILD_DIR" -j "$(nproc)" --target tests_threads
export QT_QPA_PLATFORM=offscreen
# halt_on_error: the first report ends the test with a failure, whatever the
# test itself says. ignore_noninstrumented_modules: Qt comes from the system,
# not built with the sanitizer, so its own locks (futexes) are invisible to it;
# the memory that Qt's code hands between threads (queued signal arguments,
# posted events, its event dispatcher's descriptors) would show as races. Every
# access made by our own code is still checked, and so is every lock it takes.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$PWD/scripts/tsan.supp}
# Of the zlib tests, the two that deflate on several threads: the others run on
# one thread, and under the sanitizer the block search alone takes over a minute.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" \
  -R '^((DbWriter|DbOpen|AppendWriter|BackgroundJob|RowMemo|IniFile|InputThreadTest|LiveSession|Relay|RelaySettings|GetSession|Replay|ThreadedBridge|ThreadedBridgeRecords|ThreadedBridgeResults|ZlibPieces|Snapshot|DefaultLapFile|SessionFiles)\.|ZlibTest\.(Parallel|Fast)Compression)'
