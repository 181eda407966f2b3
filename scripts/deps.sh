#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing: as root, or as a
# user through sudo.
set -euo pipefail
# qt6-translations-l10n: Qt's own Turkish texts (standard buttons, context menus); without it they
# stay English. unixodbc-dev: the ODBC headers and the driver manager (libodbc) that the SQL Server
# path reads a failed statement's diagnostic records through. tdsodbc: the FreeTDS driver, which
# its installation registers with odbcinst as "FreeTDS" (Surucu=FreeTDS works as it stands).
pkgs=(g++ cmake make pkg-config qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-odbc
      libgl-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev iproute2 qt6-translations-l10n
      unixodbc-dev tdsodbc)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "These packages are missing and only root can install them (there is no sudo here): ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
