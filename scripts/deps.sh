#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing: as root, or as a
# user through sudo.
set -euo pipefail
# qt6-translations-l10n: Qt's own Turkish texts (standard buttons, context menus); without it they
# stay English. unixodbc-dev: the ODBC headers and the driver manager (libodbc) that the SQL Server
# path reads a failed statement's diagnostic records through. tdsodbc: the FreeTDS driver, which
# its installation registers with odbcinst as "FreeTDS" (Surucu=FreeTDS works as it stands).
# sqlite3: the online backup of the embedded database (see the README). systemd: systemd-analyze,
# which the tests verify and rate the service unit with; util-linux, mount and passwd: unshare,
# setpriv, findmnt, flock, mount and useradd, with which they run the installed program confined
# as the unit confines it, as a user of its own.
pkgs=(g++ cmake make pkg-config qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-odbc
      libgl-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev iproute2 qt6-translations-l10n
      unixodbc-dev tdsodbc sqlite3 systemd util-linux mount passwd)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # Said in our own words when root's rights cannot be had: what is missing and how to install it.
  cannot() {
    echo "These packages are missing: ${missing[*]}" >&2
    echo "$1 Install them as root, then run this again:" >&2
    echo "  su -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'" >&2
    echo "(or have a user who may use sudo run: sudo apt-get install -y --no-install-recommends ${missing[*]})" >&2
    exit 1
  }
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || cannot "Only root can install them, and there is no sudo here."
    # sudo asks for the password on the terminal; its own refusal ("not in the sudoers file")
    # stays unsaid, ours follows.
    sudo -v 2>/dev/null || cannot "This user ($(id -un)) could not have root's rights through sudo (not allowed, or no password given)."
    as_root=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
