#!/usr/bin/env bash
# Two builds of the program side by side: each runs every scenario of tests/compare on the same
# fresh database with the same fake answers, and the two records (stored data, console lines,
# standard error, requests, status datagrams, journal, working files; times, ids, ports and
# folders masked) are compared. The builds are driven from outside only, so any two builds
# can be compared; the tool itself is built from this tree.
#
#   bash scripts/compare_builds.sh <dovrek A> <dovrek B> [--out <folder>] [--only <scenario>,...]
#       exit 0 when the records are equal, 1 with the differences (diff -u) when they are not
#   bash scripts/compare_builds.sh --build <commit> [<folder>]
#       builds the program of a commit outside this tree (default /tmp/dovrek-<commit>) and
#       prints the executable's path
#
# BUILD_DIR names this tree's build folder (default build). The tool binds the status port
# 127.0.0.1:44444 and the programs their UDP ports: it runs in network and mount namespaces
# of its own where the machine allows them, else those ports must be free.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

if [ "${1:-}" = --build ]; then
    commit="${2:?a commit}"
    dir="${3:-/tmp/dovrek-$commit}"
    mkdir -p "$dir/src"
    git -C "$root" archive "$commit" | tar -x -C "$dir/src"
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >"$dir/configure.log"
    cmake --build "$dir/build" --target dovrek -j"${JOBS:-6}" >"$dir/build.log"
    printf '%s\n' "$dir/build/dovrek"
    exit 0
fi

if [ $# -lt 2 ]; then
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target dovrek_compare -j"${JOBS:-6}" >/dev/null
tool="$build/tests/compare/dovrek_compare"

for opts in "-m -n" "-r -m -n"; do
    # shellcheck disable=SC2086
    if unshare $opts sh -c 'ip link set lo up' 2>/dev/null; then
        exec bash "$root/scripts/isolated.sh" "$opts" "$tool" "$@"
    fi
done
exec "$tool" "$@"
