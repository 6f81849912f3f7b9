#!/usr/bin/env bash
# kestra-status, kestra-cmd, kestra-web and kestra-upsd as a user runs them,
# against a prepared working folder: --help and --version, wrong options, exit
# statuses, JSON read by an independent parser, the commands kestra-cmd
# refuses, what kestra-web says at its start, and the users files kestra-upsd
# refuses, and a TLS key it cannot read.
set -euo pipefail
bin=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$work/2602/
mkdir -p "$folder"
fail() { echo "$1"; cat "$work/out" "$work/err" 2>/dev/null; exit 1; }
run() {  # expected-status program args...: output in out and err
  local expected=$1
  shift
  local status=0
  "$bin/$@" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = "$expected" ] || fail "$* exited $status, not $expected"
}

# Every line a tool writes to stderr starts with its name.
own_lines() { ! grep -v "^$1: " "$work/err"; }

for tool in kestra-status kestra-cmd kestra-web kestra-upsd; do
  run 0 "$tool" --help
  grep -q "^Usage: $tool \[OPTIONS\] FOLDER" "$work/out" || fail "$tool --help: no usage on stdout"
  [ ! -s "$work/err" ] || fail "$tool --help wrote to stderr"
  run 0 "$tool" --version
  [ "$(cat "$work/out")" = "$tool $version" ] || fail "$tool --version"
  run 2 "$tool" --frobnicate "$folder"
  [ "$(head -1 "$work/err")" = "$tool: unknown option --frobnicate" ] || fail "$tool: wrong option not named"
  grep -q "^$tool: usage: $tool \[OPTIONS\] FOLDER" "$work/err" && own_lines "$tool" || fail "$tool: no usage, or a line without the tool's name"
  run 2 "$tool"
  [ "$(head -1 "$work/err")" = "$tool: FOLDER is required" ] || fail "$tool: missing FOLDER not named"
done
run 2 kestra-status --event 3 "$folder"
[ "$(head -1 "$work/err")" = "kestra-status: unknown option --event; did you mean --events?" ] ||
  fail "kestra-status: mistyped option not named with the nearest one"
run 2 kestra-status --events many "$folder"
grep -q -- "^kestra-status: --events" "$work/err" || fail "--events many not named"
run 2 kestra-cmd --clear "$folder" reload-lists
[ "$(head -1 "$work/err")" = "kestra-cmd: --clear takes FOLDER only" ] || fail "kestra-cmd: --clear with a command"

# A folder where no agent has started: both tools refuse it, and kestra-cmd
# leaves no mailbox behind.
run 1 kestra-status "$folder"
run 1 kestra-cmd --no-wait "$folder" reload-lists
grep -q "no DisData.Dat in $folder" "$work/err" || fail "kestra-cmd: no reason for refusing the folder"
[ ! -e "$folder/Cmdbuffer.Dat" ] || fail "kestra-cmd created Cmdbuffer.Dat in a folder without an agent"

# Unit 0 still being detected, unit 1 a VEX unit; a name in a single-byte
# encoding that is not UTF-8.
python3 - "$folder" <<'PY'
import sys
table = bytearray(5120)
table[80 + 31] = 1  # DeviceKind of unit 1: VEX
open(sys.argv[1] + "DisData.Dat", "wb").write(table)
open(sys.argv[1] + "IPList.txt", "wb").write(b"127.0.0.2\r\n127.0.0.3\r\n")
open(sys.argv[1] + "UPSNameList.txt", "wb").write(b"Caf\xe9\r\nRack\r\n")
open(sys.argv[1] + "202405.CSV", "wb").write(b"Rack;2024-05-01 11:59:59;Battery low\r\n")
PY
run 0 kestra-status --json --events 5 "$folder"
python3 - "$work/out" <<'PY' || fail "kestra-status --json: not the JSON expected"
import json, sys
shown = json.load(open(sys.argv[1], encoding="utf-8"))
units = shown["units"]
assert units[0]["name"] == "Caf\u00e9", units[0]["name"]
assert units[0]["kind"] == "detecting" and units[0]["input_voltage"] is None
assert units[1]["kind"] == "VEX" and units[1]["loss_allowance_seconds"] == 34.56
assert shown["events"] == [{"time": "2024-05-01 11:59:59", "unit": "Rack", "message": "Battery low"}], shown["events"]
PY

# Commands the agent would drop are refused unless forced.
run 4 kestra-cmd --no-wait "$folder" self-test 0
grep -q "still being detected" "$work/err" || fail "no reason for refusing a command to a unit being detected"
run 4 kestra-cmd --no-wait "$folder" 6 1
grep -q "VEX unit, which has no command code 6" "$work/err" || fail "no reason for refusing code 6 to a VEX unit"
[ ! -e "$folder/Cmdbuffer.Dat" ] || fail "a refused command was written"
run 0 kestra-cmd --no-wait --force "$folder" 6 1
[ "$(od -An -tx1 "$folder/Cmdbuffer.Dat" | tr -d ' \n')" = 0601000000000000 ] || fail "forced command not written"
run 0 kestra-cmd --clear "$folder"
grep -q "removed the waiting command (code 6, unit 1)" "$work/err" || fail "--clear did not say what it removed"
[ "$(od -An -tx1 "$folder/Cmdbuffer.Dat" | tr -d ' \n')" = 0001000000000000 ] || fail "--clear left the code"
run 0 kestra-cmd --no-wait "$folder" self-test 127.0.0.3

# kestra-web names a given folder that does not exist, and says why it cannot listen.
python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
print(s.getsockname()[1], flush=True); time.sleep(60)' >"$work/port" &
holder=$!
trap 'kill $holder; rm -rf "$work"' EXIT
while [ ! -s "$work/port" ]; do sleep 0.1; done
run 1 kestra-web --listen "127.0.0.1:$(cat "$work/port")" "$folder" "$work/missing/2603"
grep -q "^kestra-web: no folder $work/missing/2603/: shown as down until an agent starts there$" "$work/err" ||
  fail "kestra-web: missing folder not named"
grep -q "^kestra-web: cannot listen on 127.0.0.1:[0-9]*: Address already in use$" "$work/err" ||
  fail "kestra-web: no reason for not listening"
# What it says at its start goes through its log: a folder's control bytes
# shown escaped, each line its own and starting with the program's name.
run 1 kestra-web --listen "127.0.0.1:$(cat "$work/port")" "$work/gone"$'\e[2J\n'"/2603"
grep -qxF "kestra-web: no folder $work/gone\x1B[2J\x0A/2603/: shown as down until an agent starts there" "$work/err" &&
  own_lines kestra-web || fail "kestra-web: a folder's control bytes not escaped"

# kestra-upsd stops at start on a users file it cannot use, naming the file,
# the line and the reason but never the password, and says why it cannot listen.
run 1 kestra-upsd --users "$work/none.users" "$folder"
[ "$(cat "$work/err")" = "kestra-upsd: $work/none.users: no such file" ] || fail "kestra-upsd: missing users file"
printf '[admin]\n  pasword = secret\n' >"$work/bad.users"
run 1 kestra-upsd --users "$work/bad.users" "$folder"
[ "$(cat "$work/err")" = "kestra-upsd: $work/bad.users:2: unknown setting pasword (password, upsmon, instcmds, actions)" ] ||
  fail "kestra-upsd: faulty users file"
# So does a names file, naming the file and the line.
printf '# NAME FOLDER ADDRESS\nrack %s 127.0.0.2 extra\n' "$folder" >"$work/bad.names"
run 1 kestra-upsd --names "$work/bad.names" "$folder"
[ "$(cat "$work/err")" = "kestra-upsd: $work/bad.names:2: expected NAME FOLDER ADDRESS, found 4 word(s)" ] ||
  fail "kestra-upsd: faulty names file"
run 1 kestra-upsd --names "$work/none.names" "$folder"
[ "$(cat "$work/err")" = "kestra-upsd: $work/none.names: no such file" ] || fail "kestra-upsd: missing names file"
printf '[admin]\n  password = secret\n  upsmon primary\n' >"$work/good.users"
run 1 kestra-upsd --users "$work/good.users" --listen "127.0.0.1:$(cat "$work/port")" "$folder"
grep -q "kestra-upsd: cannot listen on 127.0.0.1:[0-9]*: Address already in use$" "$work/err" ||
  fail "kestra-upsd: no reason for not listening"
! grep -q secret "$work/err" || fail "kestra-upsd: a password in its output"

# kestra-upsd stops at start on a TLS key it cannot read, naming the file and
# never showing a byte of it; as root, without the capabilities that pass by a
# file's mode.
tls=$(dirname "$0")/../servers/upsd/tls
cp "$tls/server.key" "$work/upsd.key"
chmod 000 "$work/upsd.key"
unprivileged=()
[ "$(id -u)" != 0 ] || unprivileged=(setpriv --bounding-set=-dac_override,-dac_read_search)
status=0
"${unprivileged[@]}" "$bin/kestra-upsd" --tls-cert "$tls/server.crt" --tls-key "$work/upsd.key" "$folder" \
  2>"$work/err" || status=$?
[ "$status" = 1 ] && [ "$(cat "$work/err")" = "kestra-upsd: cannot offer TLS: the TLS key $work/upsd.key: Permission denied" ] ||
  fail "kestra-upsd: unreadable TLS key ($status)"

# On SIGHUP kestra-upsd reads its users again, keeping the earlier ones when
# the file is faulty; SIGTERM ends it with status 0. Each --listen takes one
# address, so the folders may follow it.
"$bin/kestra-upsd" --users "$work/good.users" --listen 127.0.0.1:0 "$folder" "$work/later/2699/" 2>"$work/err" &
server=$!
wait_for() { for _ in $(seq 50); do grep -q "$1" "$work/err" && return 0; sleep 0.1; done; fail "kestra-upsd: no line $1"; }
wait_for "kestra-upsd: serving 2 folder(s)$"
cp "$work/bad.users" "$work/good.users"
kill -HUP $server
wait_for "kestra-upsd: users not read again, the earlier ones stay: $work/good.users:2: unknown setting pasword"
printf '[admin]\n  password = other\n' >"$work/good.users"
kill -HUP $server
wait_for "kestra-upsd: users read again from $work/good.users$"
kill -TERM $server
status=0
wait $server || status=$?
[ "$status" = 0 ] || fail "kestra-upsd ended with $status on SIGTERM"
! grep -q -e secret -e other "$work/err" || fail "kestra-upsd: a password in its log"

# A folder of the agent's user (here daemon) with mode 2770, as the package
# makes it, read by a user outside its group: every tool (kestra-status,
# kestra-cmd, kestra-web, kestra-upsd) says permission denied, by whom it may
# be read and what to do, never that it is missing or only the system's words.
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$work"
  chown -R daemon:daemon "$folder"
  chmod 2770 "$folder"
  denied="permission denied: ${folder%/} (owner daemon, group daemon, mode 2770) lets in user daemon and group daemon, not user nobody: run as daemon, or add nobody to the group daemon (usermod -aG daemon nobody, then log in again)"
  as_nobody() {  # expected-status program args...: output in out and err
    local expected=$1 status=0
    shift
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$bin/$@" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" = "$expected" ] || fail "$* as nobody exited $status, not $expected"
  }
  as_nobody 1 kestra-status "$folder"
  [ "$(cat "$work/err")" = "kestra-status: $denied" ] || fail "kestra-status: permission denied not said as such"
  as_nobody 1 kestra-cmd --no-wait "$folder" reload-lists
  [ "$(cat "$work/err")" = "kestra-cmd: $denied" ] || fail "kestra-cmd: permission denied not said as such"
  as_nobody 1 kestra-web --listen "127.0.0.1:$(cat "$work/port")" "$folder"
  grep -qxF "kestra-web: $denied; shown as down meanwhile" "$work/err" || fail "kestra-web: permission denied not said as such"
  # kestra-upsd reads its folders before it listens, and logs what it cannot read.
  as_nobody 1 kestra-upsd --users "$work/good.users" --listen "127.0.0.1:$(cat "$work/port")" "$folder"
  grep -qF " kestra-upsd: $denied" "$work/err" || fail "kestra-upsd: permission denied not said as such"
fi
echo "1 passed, 0 failed"
