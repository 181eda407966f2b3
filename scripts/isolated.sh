#!/usr/bin/env bash
# Runs a test in network and mount namespaces of its own, with its own loopback, so tests that
# bind the program's fixed UDP ports (or mount a small file system) can run side by side.
#   bash scripts/isolated.sh "<unshare options>" <test> [arguments...]
set -euo pipefail
opts="$1"; shift
# shellcheck disable=SC2086
exec unshare $opts sh -c 'ip link set lo up && exec "$@"' sh "$@"
