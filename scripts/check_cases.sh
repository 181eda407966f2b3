#!/usr/bin/env bash
# A test that ctest runs one function at a time (dovrek_add_test ... CASES f1 f2 ...) has its
# functions listed by hand: a function left out of the list is never run by ctest, and a name
# in the list that is no function of the test runs nothing. This compares the list with the
# functions the test itself prints (-functions; initTestCase, cleanupTestCase, init and
# cleanup are no cases) and names every one that is on one side only.
#
#   bash scripts/check_cases.sh <CMakeLists.txt of the list> <test executable> <listed function>...
#   bash scripts/check_cases.sh --self-test
#
# Exits 1, with a line for each difference, when the two differ or the test cannot say.
set -euo pipefail

check() {
    local list="$1" exe="$2"
    shift 2
    local name out functions listed rc=0
    name="$(basename "$exe")"
    if ! out="$("$exe" -functions 2>&1)"; then
        printf '%s: "%s -functions" failed:\n%s\n' "$list" "$name" "$out"
        return 1
    fi
    functions="$(printf '%s\n' "$out" | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)()$/\1/p' \
        | grep -vxE 'initTestCase|cleanupTestCase|init|cleanup' | sort -u || true)"
    listed="$(printf '%s\n' "$@" | sed '/^$/d' | sort -u)"
    while IFS= read -r f; do
        [ -n "$f" ] || continue
        printf '%s: %s has the function %s, which its CASES list lacks: ctest never runs it\n' "$list" "$name" "$f"
        rc=1
    done < <(comm -23 <(printf '%s\n' "$functions") <(printf '%s\n' "$listed"))
    while IFS= read -r f; do
        [ -n "$f" ] || continue
        printf '%s: the CASES list of %s names %s, which is no function of the test\n' "$list" "$name" "$f"
        rc=1
    done < <(comm -13 <(printf '%s\n' "$functions") <(printf '%s\n' "$listed"))
    return $rc
}

self_test() {
    local dir exe out
    dir="$(mktemp -d)"
    trap 'rm -rf "$dir"' RETURN
    exe="$dir/tst_fake"
    # What a QtTest executable prints for -functions.
    printf '#!/bin/sh\n[ "$1" = -functions ] || exit 3\nprintf "initTestCase()\\nfirst()\\nsecond()\\ninit()\\ncleanup()\\ncleanupTestCase()\\n"\n' >"$exe"
    chmod +x "$exe"
    if ! out="$(check list "$exe" second first)"; then
        printf 'self-test: the exact list was refused:\n%s\n' "$out"
        return 1
    fi
    if out="$(check list "$exe" first)"; then
        printf 'self-test: a function missing from the list was not found\n'
        return 1
    fi
    if [[ "$out" != *"tst_fake has the function second, which its CASES list lacks"* ]]; then
        printf 'self-test: the missing function was not named:\n%s\n' "$out"
        return 1
    fi
    if out="$(check list "$exe" first second third)"; then
        printf 'self-test: a name that is no function was not found\n'
        return 1
    fi
    if [[ "$out" != *"names third, which is no function of the test"* ]]; then
        printf 'self-test: the stray name was not named:\n%s\n' "$out"
        return 1
    fi
    printf '#!/bin/sh\necho "cannot start" >&2\nexit 1\n' >"$exe"
    if check list "$exe" first second >/dev/null; then
        printf 'self-test: a test that cannot list its functions passed\n'
        return 1
    fi
    return 0
}

if [ "${1:-}" = --self-test ]; then
    self_test
    exit $?
fi
if [ $# -lt 2 ]; then
    printf 'usage: %s <CMakeLists.txt> <test executable> <function>...\n       %s --self-test\n' "$0" "$0" >&2
    exit 2
fi
check "$@"
