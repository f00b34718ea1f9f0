#!/usr/bin/env bash
# Installs what is missing, builds, and starts Lapvane.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
if [ -x build/src/app/lapvane ]; then
  exec build/src/app/lapvane "$@"
fi
echo "Lapvane is built; the main window is not part of this build yet."
