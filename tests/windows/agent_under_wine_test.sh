#!/usr/bin/env bash
# Runs the Windows kestra-agent.exe under Wine against kestra-sim (the Linux
# build) on loopback for a few seconds: its folders from a UserPath.dat with
# a Windows path, a 5120-byte DisData.Dat with the units' live values (read by
# the Linux kestra-status), DisData.Dat skipped silently while a second
# Windows process holds it open without sharing, and a clean stop.
# Needs WINEPREFIX ready; root for the SNMP unit on port 161.
set -euo pipefail
win_build=$1    # kestra-agent.exe, hold-file.exe, English.txt
linux_build=$2  # kestra-sim, kestra-status
port=$3
octet=$4        # units on 127.<octet>.200.x

work=$(mktemp -d)
sim_pid= agent_pid=
cleanup() {
  for pid in $agent_pid $sim_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; for f in agent.err sim.err hold.out; do [ -s "$work/$f" ] && { echo "--- $f"; cat "$work/$f"; }; done; exit 1; }
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

mkdir "$work/program" "$work/data"
cp "$win_build/kestra-agent.exe" "$win_build/hold-file.exe" "$win_build/English.txt" "$work/program/"
printf '%s\r\n,\r\n' "$(windows_path "$work/data/")" >"$work/program/UserPath.dat"
folder=$work/data/$port

# The units: a VEX unit, and as root a standard UPS-MIB agent on port 161.
vex=127.$octet.200.2 snmp=127.$octet.200.3
units=("unit vex1 vex load=21 charge=97 runtime=70")
addresses=$vex
if [ "$(id -u)" = 0 ]; then
  units+=("unit ups1 ups-mib load=35 charge=100 runtime=45")
  addresses=$vex,$snmp
fi
printf '%s\n' "${units[@]}" >"$work/units.scn"
mkdir "$folder"
tr ',' '\n' <<<"$addresses" | sed 's/$/\r/' >"$folder/IPList.txt"
tr ',' '\n' <<<"$addresses" | sed 's/^/UPS /; s/$/\r/' >"$folder/UPSNameList.txt"

"$linux_build/kestra-sim" --addresses "$addresses" "$work/units.scn" 2>"$work/sim.err" &
sim_pid=$!
(cd "$work/program" && exec wine ./kestra-agent.exe "$port") 2>"$work/agent.err" &
agent_pid=$!

# Live values of every unit in DisData.Dat, as the Linux status viewer reads it.
status_json() { "$linux_build/kestra-status" --json "$folder" 2>/dev/null || true; }
live=
for _ in $(seq 150); do
  json=$(status_json)
  if grep -q '"name":"UPS '"$vex"'"[^}]*"load":21' <<<"$json" &&
     { [ "$addresses" = "$vex" ] || grep -q '"name":"UPS '"$snmp"'"[^}]*"load":35' <<<"$json"; }; then
    live=yes
    break
  fi
  sleep 0.2
done
[ -n "$live" ] || fail "no live values in DisData.Dat: $json"
[ "$(stat -c %s "$folder/DisData.Dat")" = 5120 ] || fail "DisData.Dat is not 5120 bytes"
[ -f "$folder/$vex/KESTRA.ini" ] || fail "no unit folder $folder/$vex with KESTRA.ini"

# While another program holds DisData.Dat, the agent leaves it alone, silently.
mtime() { stat -c %.9Y "$folder/DisData.Dat"; }
wine "$work/program/hold-file.exe" "$(windows_path "$folder/DisData.Dat")" 4 >"$work/hold.out" 2>&1 &
hold_pid=$!
for _ in $(seq 100); do grep -q held "$work/hold.out" && break; sleep 0.1; done
grep -q held "$work/hold.out" || fail "hold-file did not take DisData.Dat"
held_since=$(mtime)
sleep 2.5
[ "$(mtime)" = "$held_since" ] || fail "DisData.Dat written while another program held it"
wait "$hold_pid" || fail "hold-file failed"
grep -q released "$work/hold.out" || fail "hold-file did not release DisData.Dat"
for _ in $(seq 30); do [ "$(mtime)" != "$held_since" ] && break; sleep 0.1; done
[ "$(mtime)" != "$held_since" ] || fail "DisData.Dat not written again after the hold"

# Ctrl+C (Wine turns SIGINT into it) stops the agent cleanly.
kill -INT "$agent_pid"
status=0
wait "$agent_pid" || status=$?
agent_pid=
[ "$status" = 0 ] || fail "exit status $status after Ctrl+C"
# Only its two start lines (version and folders, then the units listed).
! grep -v -E 'kestra-agent: (kestra-agent [0-9.]+: UDP port |monitoring starts: )' "$work/agent.err" ||
  fail "the agent reported errors"
echo "1 passed, 0 failed"
