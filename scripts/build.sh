#!/usr/bin/env bash
# Configures and builds into build/. DOVREK_WERROR=ON (as CI sets it) makes warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVREK_WERROR="${DOVREK_WERROR:-OFF}" >/dev/null
cmake --build build -j"$(nproc)"
