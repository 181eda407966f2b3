#!/usr/bin/env bash
# The layer rule of the includes. Every quoted include of the program's sources names its
# folder from the layer root ("platform/http/HttpClient.h"): the compiler looks for a quoted
# name beside the including file first, so a bare same-folder name or a "../" path would
# compile whatever layer it reaches, and only names from the layer roots let the build refuse
# an include that reaches up a layer. tests/ and bench/ may include their own fixtures by bare
# name; no include anywhere climbs with "../".
#
#   bash scripts/check_includes.sh [root]   checks the sources under root (default: this repository)
#   bash scripts/check_includes.sh --self-test
#
# Prints every refused include as file:line: text and exits 1 when there is one.
set -euo pipefail

program_folders="platform util data GumrukWSDL medos transfer app forms tools"

check() {
    local root="$1" dirs=() dir
    for dir in $program_folders tests bench; do
        [ -d "$root/$dir" ] && dirs+=("$root/$dir")
    done
    [ "${#dirs[@]}" -gt 0 ] || return 0
    find "${dirs[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) -print0 | sort -z |
        xargs -0 -r awk -v root="$root/" -v folders="$program_folders" '
            BEGIN { n = split(folders, f, " "); for (i = 1; i <= n; ++i) known[f[i]] = 1; bad = 0 }
            /^[ \t]*#[ \t]*include[ \t]*[<"]/ {
                file = substr(FILENAME, length(root) + 1)
                line = $0
                sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
                quoted = substr(line, 1, 1) == "\""
                path = substr(line, 2)
                sub(/[">].*$/, "", path)
                why = ""
                if (("/" path "/") ~ /\/\.\.?\//)
                    why = "climbs out of the including file'"'"'s folder"
                else if (quoted && file !~ /^(tests|bench)\//) {
                    top = path; sub(/\/.*$/, "", top)
                    if (top == path || !(top in known))
                        why = "does not name its folder from the layer root"
                }
                if (why != "") { printf "%s:%d: %s (%s)\n", file, FNR, $0, why; bad = 1 }
            }
            END { exit bad }' || return 1
}

self_test() {
    local tree out expected
    tree="$(mktemp -d)"
    trap 'rm -rf "$tree"' RETURN
    mkdir -p "$tree/data" "$tree/medos" "$tree/transfer" "$tree/tests/transfer" "$tree/bench"
    printf '#include "data/Ok.h"\n#include <QString>\n#include <curl/curl.h>\n' >"$tree/data/Ok.cpp"
    printf '#include "transfer/TransferRun.h"\n' >"$tree/transfer/Ok.cpp"
    printf '#include "MEDOSFrame.h"\n' >"$tree/medos/Bare.cpp"
    printf '#include "../transfer/TransferRun.h"\n' >"$tree/data/Up.cpp"
    printf '  #  include "data/../transfer/TransferRun.h"\n' >"$tree/data/Through.cpp"
    printf '#include <../work/transfer/TransferRun.h>\n' >"$tree/data/Angle.cpp"
    printf '#include "soap/SoapClient.h"\n' >"$tree/medos/Unknown.cpp"
    printf '#include "RunFixture.h"\n#include "support/FakeSoapServer.h"\n#include "x.moc"\n' >"$tree/tests/transfer/Ok.cpp"
    printf '#include "InstantFake.h"\n' >"$tree/bench/Ok.cpp"
    printf '#include "../support/FakeSoapServer.h"\n' >"$tree/tests/transfer/Up.cpp"
    out="$(check "$tree" | cut -d: -f1 | sort -u | tr '\n' ' ' || true)"
    expected="data/Angle.cpp data/Through.cpp data/Up.cpp medos/Bare.cpp medos/Unknown.cpp tests/transfer/Up.cpp "
    if [ "$out" != "$expected" ]; then
        echo "the include check refused: $out"
        echo "it should refuse:          $expected"
        return 1
    fi
    echo "the include check refuses what it must"
}

if [ "${1:-}" = "--self-test" ]; then
    self_test
else
    check "${1:-$(cd "$(dirname "$0")/.." && pwd)}"
fi
