#!/usr/bin/env bash
# Moves what the program keeps from one folder into another (the build tree of an earlier layout
# into the installation's folder, or one installation's folder into another), and makes it the
# service user's alone: the folder 0700, every file 0600.
#
#   sudo bash packaging/move-data.sh <from> <to> [<user>]      (user: dovrek)
#
# It moves nothing while a program works either folder's files, and nothing over a file of the
# same name in <to>: a database, a journal or a settings file there would be lost. The database
# goes with its write-ahead log and shared-memory files when they are there (after a kill the log
# holds records the file lacks); they never go without it. The working files, FMSLog.txt and
# GumrukServisDebug/ stay: the program makes them again.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 <from> <to> [<user>]" >&2
  exit 2
fi
from=$1
to=$2
user=${3:-dovrek}

fail() {
  echo "$*" >&2
  echo "Nothing was moved." >&2
  exit 1
}

[ -d "$from" ] || fail "No such folder: $from"
id -u "$user" >/dev/null 2>&1 || fail "No such user: $user (create it first, see the README's installation section)"
[ "$(cd "$from" && pwd -P)" != "$(mkdir -p "$to" && cd "$to" && pwd -P)" ] || fail "The two folders are one: $from"

# A lock on the file's inode in /proc/locks: a program has it open (dovrek holds dovrek.lock,
# SQLite a lock on the -shm file of every open connection, the declaration application's too).
held() {
  [ -e "$1" ] || return 1
  local ino
  ino=$(stat -c %i -- "$1")
  grep -qE "[0-9a-f]+:[0-9a-f]+:${ino} " /proc/locks
}

files=()
for d in "$from" "$to"; do
  for f in dovrek.lock tarvo.db tarvo.db-shm; do
    if held "$d/$f"; then
      fail "A program has $d/$f open: stop Dovrek (sudo systemctl stop dovrek, or \"Programı Kapat\") and close the declaration application first."
    fi
  done
done

shopt -s nullglob
for f in dovrek.ini ServisAdresleri.ini dvautoclose.ini kurulum.kimlik tarvo.db; do
  [ -e "$from/$f" ] && files+=("$f")
done
for f in "$from"/bekleyenkayitlar.jsonl*; do
  files+=("$(basename -- "$f")")
done
if [ -e "$from/tarvo.db" ]; then
  for f in tarvo.db-wal tarvo.db-shm; do
    [ -e "$from/$f" ] && files+=("$f")
  done
fi
[ ${#files[@]} -gt 0 ] || fail "There is nothing of the program's to move in $from"

for f in "${files[@]}" tarvo.db-wal tarvo.db-shm; do
  if [ -e "$to/$f" ] || [ -L "$to/$f" ]; then
    fail "$to/$f is there already: move it aside first (a database's -wal or -shm beside another database damages it)."
  fi
done

for f in "${files[@]}"; do
  mv -n -- "$from/$f" "$to/$f"
  [ ! -e "$from/$f" ] || { echo "Could not move $from/$f (the rest stays where it is)" >&2; exit 1; }
  echo "moved: $f"
done

chown "$user:$user" "$to"
chmod 700 "$to"
for f in "${files[@]}"; do
  chown "$user:$user" "$to/$f"
  chmod 600 "$to/$f"
done
echo "The data is in $to, its user $user's alone."
