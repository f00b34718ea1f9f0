#!/usr/bin/env bash
# Installs what is missing, builds, serves a generated race with the feed
# simulator on 127.0.0.1, and starts Lapvane connected to it. The connection
# goes through the settings file beside the program ([Primary] Addr and Port),
# the same file Lapvane always reads. The simulator ends with Lapvane.
#   LAPVANE_DEMO_PORT   the simulator's port (default 50005)
#   LAPVANE_DEMO_SPEED  race time per wall-clock time (default 1, real speed; 10 runs it ten times as fast)
#   LAPVANE_DEMO_ARGS   the simulator's options (default a 30-car race of 2 hours with car telemetry)
#   BUILD_DIR           the build folder, as for scripts/build.sh (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
PORT=${LAPVANE_DEMO_PORT:-50005}
SPEED=${LAPVANE_DEMO_SPEED:-1}
SIM_ARGS=${LAPVANE_DEMO_ARGS:---generate --cars 30 --hours 2 --telemetry}
bash scripts/deps.sh
bash scripts/build.sh

BUILD_DIR=${BUILD_DIR:-build}
APP=$BUILD_DIR/src/app/lapvane
SIM=$BUILD_DIR/tools/feedsim/lapvane-feedsim
INI=$BUILD_DIR/src/app/lapvane.ini

# [Primary] Addr=127.0.0.1 and Port=$PORT; every other line of the file stays.
touch "$INI"
awk -v port="$PORT" '
  BEGIN { done = 0; inside = 0 }
  /^\[/ {
    if (inside && !done) { print "Addr=127.0.0.1"; print "Port=" port; done = 1 }
    inside = (tolower($0) ~ /^\[primary\][ \t\r]*$/)
    print
    next
  }
  inside && tolower($0) ~ /^(addr|port)[ \t]*=/ { next }
  { print }
  END {
    if (inside && !done) { print "Addr=127.0.0.1"; print "Port=" port; done = 1 }
    if (!done) { print ""; print "[Primary]"; print "Addr=127.0.0.1"; print "Port=" port }
  }' "$INI" > "$INI.tmp"
mv "$INI.tmp" "$INI"

# The simulator writes its track's map there before it listens: [TrackMap] Path and filename.
MAPS=$(cd "$BUILD_DIR" && pwd)/demo-maps/
awk -v path="$MAPS" '
  BEGIN { done = 0; inside = 0 }
  /^\[/ {
    if (inside && !done) { print "Path=" path; print "filename=map.csv"; done = 1 }
    inside = (tolower($0) ~ /^\[trackmap\][ \t\r]*$/)
    print
    next
  }
  inside && tolower($0) ~ /^(path|filename)[ \t]*=/ { next }
  { print }
  END {
    if (inside && !done) { print "Path=" path; print "filename=map.csv"; done = 1 }
    if (!done) { print ""; print "[TrackMap]"; print "Path=" path; print "filename=map.csv" }
  }' "$INI" > "$INI.tmp"
mv "$INI.tmp" "$INI"

# shellcheck disable=SC2086 # the options are words on purpose
"$SIM" --speed "$SPEED" $SIM_ARGS --write-map "$MAPS" --listen 127.0.0.1 --port "$PORT" &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true' EXIT
sleep 1
"$APP" "$@"
