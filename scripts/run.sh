#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the embedded SQLite database.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# The embedded database gets the declaration application's tables that it lacks, a new file
# and one that an earlier start made without them alike (existing tables stay as they are).
build/tools/dovrek-fixture build/tarvo.db
# Without a display the program runs on the offscreen platform and writes its consoles to standard output.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi
exec build/dovrek
