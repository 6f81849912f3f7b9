#!/usr/bin/env bash
# Runs the real kestra-agent from a private folder: --help and --version answer
# without starting, folders and DisData.Dat after the first tick, a clean stop on SIGTERM and SIGINT, what it says on
# stderr at its start, a reload on SIGHUP, and exit 1 when the port is taken.
set -euo pipefail
agent_binary=$1
language_file=$2
port=$3
version=$4
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cp "$agent_binary" "$work/"
mkdir "$work/root"
folder=$work/root/$port
printf '%s\r\n,\r\n' "$work/root/" > "$work/UserPath.dat"

fail() { echo "$1"; echo "--- stderr:"; cat "$work/stderr"; exit 1; }
wait_for() {  # what, command...: up to 10 s
  local what=$1
  shift
  for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
}
table_written() { [ "$(stat -c %s "$folder/DisData.Dat" 2>/dev/null || echo 0)" = 5120 ]; }
said() { grep -qF -- "$1" "$work/stderr"; }
said_once() { [ "$(grep -cF -- "$1" "$work/stderr")" = 1 ] || fail "not said exactly once: $1"; }
start() {  # arguments...
  rm -f "$folder/DisData.Dat"
  "$work/kestra-agent" "$@" 2>"$work/stderr" &
  pid=$!
}
stop() {  # signal
  kill "-$1" "$pid"
  wait "$pid" && status=0 || status=$?
  pid=
  [ "$status" = 0 ] || fail "exit status $status after SIG$1"
}

# --help and --version answer on stdout and start nothing.
"$work/kestra-agent" --help >"$work/stdout" || { echo "--help failed"; exit 1; }
grep -q '^usage: kestra-agent \[PORT\]$' "$work/stdout" || { cat "$work/stdout"; exit 1; }
"$work/kestra-agent" --version 2602 >"$work/stdout" || { echo "--version failed"; exit 1; }
grep -qx "kestra-agent $version" "$work/stdout" || { cat "$work/stdout"; exit 1; }
[ -z "$(ls "$work/root")" ] || { echo "--help or --version started the agent"; exit 1; }

# Without its language file the start-up cannot complete: one line saying
# so, then monitoring starts once the file is there.
start "$port"
wait_for "the start-up failure" said "retrying every second"
sleep 1.5
said_once "start-up cannot complete: cannot read language file $work/English.txt; retrying every second"
# Copied beside it and renamed into place, as another program replaces a
# file the agent reads whole: the retrying agent never reads half of it.
cp "$language_file" "$work/English.txt.new"
mv "$work/English.txt.new" "$work/English.txt"
wait_for "the first table" table_written
said_once "kestra-agent $version: UDP port $port, data root \"$work/root/\", working folder \"$folder/\""
said_once "monitoring starts: 0 units listed in $folder/IPList.txt, language file \"$work/English.txt\""
for f in IPList.txt UPSNameList.txt; do [ -f "$folder/$f" ] || fail "$f missing"; done

# SIGHUP reads the lists and the unit settings again and does not stop it.
# "unit-a" is no address the agent can send to: only its folder appears.
printf 'unit-a\r\n' > "$folder/IPList.txt"
printf 'Unit A\r\n' > "$folder/UPSNameList.txt"
kill -HUP "$pid"
wait_for "the reload" test -f "$folder/unit-a/KESTRA.ini"
said_once "SIGHUP: the lists and unit settings are read again at the next tick"
kill -0 "$pid" || fail "the agent ended on SIGHUP"
stop TERM
[ "$(stat -c %s "$folder/DisData.Dat")" = 5120 ] || fail "DisData.Dat not 5120 bytes"

start "$port"
wait_for "the first table" table_written
stop INT

# A first argument beyond 65535 and a data root without its final separator
# work as they always did, with a warning that names the result.
printf '%s\r\n,\r\n' "$work/root" > "$work/UserPath.dat"
folder=$work/root$port
start $((port + 65536))
wait_for "the first table" table_written
stop TERM
said_once "warning: the first argument \"$((port + 65536))\" is not a port number from 1 to 65535; its low 16 bits are taken: listening on UDP port $port"
said_once "warning: the data root \"$work/root\" (first line of UserPath.dat) does not end with /: the port is appended to it, working folder \"$folder/\""

# A port already taken: a clear message and exit status 1.
python3 -c 'import socket,sys,time; s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind(("0.0.0.0",int(sys.argv[1]))); print("bound",flush=True); time.sleep(10)' "$port" >"$work/holder" &
holder=$!
wait_for "the port holder" grep -q bound "$work/holder"
if "$work/kestra-agent" "$port" 2>"$work/stderr"; then status=0; else status=$?; fi
kill "$holder" 2>/dev/null || true
[ "$status" = 1 ] || fail "exit status $status on a taken port"
said "cannot listen on UDP port $port" || fail "no message for the taken port"
echo "1 passed, 0 failed"
