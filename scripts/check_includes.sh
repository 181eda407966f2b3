#!/usr/bin/env bash
# The layer rule of the sources. Each layer is a folder (base/, services/, work/, gui/) that
# holds its own folders only, and is its own include root. Every quoted include of the
# program's sources names its folder from a layer root ("platform/http/HttpClient.h"): the
# compiler looks for a quoted name beside the including file first, so a bare same-folder name
# or a "../" path would compile whatever layer it reaches, and only names from the layer roots
# let the build refuse an include that reaches up a layer. This check also refuses a name of a
# folder the layer cannot see, which the build refuses too. tools/ sits on base; tests/ and
# bench/ may include their own fixtures by bare name; no include anywhere climbs with "../".
#
#   bash scripts/check_includes.sh [root]   checks the sources under root (default: this repository)
#   bash scripts/check_includes.sh --self-test
#
# Prints every refused file or include as file[:line]: text and exits 1 when there is one.
set -euo pipefail

# layer: the folders it holds, then the layers below it
layers="base:platform util data medos:;services:GumrukWSDL medos:base;work:transfer medos:base services;gui:app forms medos:base services work;tools:tools:base"

check() {
    local root="$1" bad=0
    local -a files=()
    mapfile -d '' files < <(cd "$root" && find . -path ./.git -prune -o -path './build*' -prune -o -type f \
        \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) -print0 | sort -z)
    [ "${#files[@]}" -gt 0 ] || return 0
    (cd "$root" && printf '%s\0' "${files[@]}" | xargs -0 awk -v layers="$layers" '
        BEGIN {
            n = split(layers, entries, ";")
            for (i = 1; i <= n; ++i) {
                split(entries[i], part, ":")
                name = part[1]; islayer[name] = 1
                m = split(part[2], f, " ")
                for (j = 1; j <= m; ++j) holds[name, f[j]] = 1
                under[name] = part[3]
            }
            for (name in islayer) {
                m = split(under[name] " " name, l, " ")
                for (j = 1; j <= m; ++j)
                    for (key in holds) { split(key, k, SUBSEP); if (k[1] == l[j]) sees[name, k[2]] = 1 }
            }
            bad = 0
        }
        FNR == 1 {
            file = FILENAME; sub(/^\.\//, "", file)
            layer = file; sub(/\/.*$/, "", layer)
            folder = substr(file, length(layer) + 2); sub(/\/.*$/, "", folder)
            if (layer == "tests" || layer == "bench") layer = "-"
            else if (layer == "tools") folder = "tools"
            if (layer != "-" && !((layer, folder) in holds)) {
                printf "%s: not in a folder of a layer\n", file; bad = 1
            }
        }
        /^[ \t]*#[ \t]*include[ \t]*[<"]/ {
            line = $0
            sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
            quoted = substr(line, 1, 1) == "\""
            path = substr(line, 2)
            sub(/[">].*$/, "", path)
            why = ""
            if (("/" path "/") ~ /\/\.\.?\//)
                why = "climbs out of the including file'"'"'s folder"
            else if (quoted && layer != "-") {
                top = path; sub(/\/.*$/, "", top)
                if (top == path)
                    why = "does not name its folder from the layer root"
                else if (!((layer, top) in sees))
                    why = "names a folder its layer cannot see"
            }
            if (why != "") { printf "%s:%d: %s (%s)\n", file, FNR, $0, why; bad = 1 }
        }
        END { exit bad }') || bad=1
    return $bad
}

self_test() {
    local tree out expected
    tree="$(mktemp -d)"
    trap 'rm -rf "$tree"' RETURN
    mkdir -p "$tree/base/data" "$tree/work/medos" "$tree/work/transfer" "$tree/gui/app" "$tree/tests/transfer" \
             "$tree/bench" "$tree/tools" "$tree/transfer" "$tree/base/transfer"
    printf '#include "data/Ok.h"\n#include <QString>\n#include <curl/curl.h>\n' >"$tree/base/data/Ok.cpp"
    printf '#include "transfer/TransferRun.h"\n#include "medos/MEDOSFrame.h"\n#include "data/Ok.h"\n' >"$tree/work/transfer/Ok.cpp"
    printf '#include "app/formMain.h"\n#include "transfer/TransferRun.h"\n' >"$tree/gui/app/Ok.cpp"
    printf '#include "tools/PeerTables.h"\n#include "platform/db/Database.h"\n' >"$tree/tools/Ok.cpp"
    printf '#include "MEDOSFrame.h"\n' >"$tree/work/medos/Bare.cpp"
    printf '#include "../transfer/TransferRun.h"\n' >"$tree/base/data/Up.cpp"
    printf '  #  include "data/../transfer/TransferRun.h"\n' >"$tree/base/data/Through.cpp"
    printf '#include <../work/transfer/TransferRun.h>\n' >"$tree/base/data/Angle.cpp"
    printf '#include "transfer/TransferRun.h"\n' >"$tree/base/data/Above.cpp"
    printf '#include "app/formMain.h"\n' >"$tree/tools/Above.cpp"
    printf '#include "soap/SoapClient.h"\n' >"$tree/work/medos/Unknown.cpp"
    printf '#include "data/Ok.h"\n' >"$tree/transfer/Stray.cpp"
    printf '#include "data/Ok.h"\n' >"$tree/base/transfer/Misplaced.cpp"
    printf '#include "data/Ok.h"\n' >"$tree/base/Loose.cpp"
    printf '#include "RunFixture.h"\n#include "support/FakeSoapServer.h"\n#include "x.moc"\n' >"$tree/tests/transfer/Ok.cpp"
    printf '#include "InstantFake.h"\n' >"$tree/bench/Ok.cpp"
    printf '#include "../support/FakeSoapServer.h"\n' >"$tree/tests/transfer/Up.cpp"
    out="$(check "$tree" | cut -d: -f1 | sort -u | tr '\n' ' ' || true)"
    expected="base/Loose.cpp base/data/Above.cpp base/data/Angle.cpp base/data/Through.cpp base/data/Up.cpp base/transfer/Misplaced.cpp tests/transfer/Up.cpp tools/Above.cpp transfer/Stray.cpp work/medos/Bare.cpp work/medos/Unknown.cpp "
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
