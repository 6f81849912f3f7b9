#!/usr/bin/env bash
# Runs the Windows kestra-agent.exe under Wine against kestra-sim (the Linux
# build) on loopback for a few seconds: its folders from a UserPath.dat with
# a Windows path, a 5120-byte DisData.Dat with the units' live values (read by
# the Linux kestra-status), DisData.Dat skipped silently while a second
# Windows process holds it open without sharing, its main window as the
# manager program finds it (main-window-check.exe), closed by its close
# button (or Alt+F4: both are WM_SYSCOMMAND SC_CLOSE). Then runs started as
# from Explorer: its messages in a log file, the window answering while
# kestra-flood floods the agent's port, closed by WM_CLOSE, and by the
# session's end: each time the agent ends at once with status 0 and
# DisData.Dat as the last tick wrote it.
# Needs WINEPREFIX ready and an X display (xvfb-run); root for the SNMP unit
# on port 161.
set -euo pipefail
win_build=$1    # kestra-agent.exe, hold-file.exe, main-window-check.exe, English.txt
linux_build=$2  # kestra-sim, kestra-status, kestra-flood
port=$3
octet=$4        # units on 127.<octet>.200.x
screenshot=${5:-}  # a PNG of the main window goes there when given (ImageMagick's import)

work=$(mktemp -d)
sim_pid= agent_pid= flood_pid=
cleanup() {
  # The agent under Wine killed outright: nothing of it is checked any more.
  if [ -n "$agent_pid" ]; then kill -KILL "$agent_pid" 2>/dev/null; wait "$agent_pid" 2>/dev/null || true; fi
  for pid in $flood_pid $sim_pid; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; for f in agent.err sim.err hold.out flood.out; do [ -s "$work/$f" ] && { echo "--- $f"; cat "$work/$f"; }; done; exit 1; }
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

mkdir "$work/program" "$work/data"
cp "$win_build/kestra-agent.exe" "$win_build/hold-file.exe" "$win_build/main-window-check.exe" \
  "$win_build/English.txt" "$work/program/"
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

# The main window as the manager program and the people who run the agent
# know it (tests/windows/main_window_check.cpp).
window_check() { wine "$work/program/main-window-check.exe" "$@" 2>&1; }
# The agent started as Explorer starts a program, without a console or
# standard handles. (Not a child of this script: should a check fail,
# test-windows.sh's wineserver -k ends it.)
start_detached() {
  window_check start "$(windows_path "$work/program/kestra-agent.exe")" "$port" || fail "cannot start the agent"
}
facts=$(window_check facts) || fail "the main window: $facts"
echo "$facts"
if [ -n "$screenshot" ]; then
  mkdir -p "$(dirname "$screenshot")"
  import -window root -crop 448x275+192+156 +repage "$screenshot" || fail "no screenshot of the main window"
fi

# Each way of closing the window ends the agent within a second with status
# 0 and DisData.Dat as the last tick left it. The close button ends this run.
# (Wine hands SIGINT to console programs only: Ctrl+C is tested on the
# agent's handler, ConsoleStopTest.)
close_window() {
  local closed
  closed=$(window_check close "$1" "$(windows_path "$folder/DisData.Dat")") || fail "closing by $1: $closed"
  echo "$closed"
}
close_window close-button
status=0
wait "$agent_pid" || status=$?
agent_pid=
[ "$status" = 0 ] || fail "exit status $status after its close button"
# Only its two start lines (version and folders, then the units listed).
! grep -v -E 'kestra-agent: (kestra-agent [0-9.]+: UDP port |monitoring starts: )' "$work/agent.err" ||
  fail "the agent reported errors"

# Again, started as Explorer starts a program: without a console or standard
# handles, its messages go to kestra-agent-PORT.log beside its working folder.
log_file=$work/data/kestra-agent-$port.log
start_detached
window_check facts >/dev/null || fail "no main window in the second run"
for _ in $(seq 50); do [ -s "$log_file" ] && break; sleep 0.2; done
grep -q "kestra-agent: kestra-agent [0-9.]*: UDP port $port" "$log_file" ||
  fail "no start line in $log_file: $(cat "$log_file" 2>/dev/null)"
echo "started without a console, its messages went to $(windows_path "$log_file")"

# The window answering within a second while units flood the port, and the
# ticks going on meanwhile.
"$linux_build/kestra-flood" --agent-port "$port" --rate 2000 --seconds 7 >"$work/flood.out" 2>&1 &
flood_pid=$!
sleep 1
flood_start=$(mtime)
answers=$(window_check responsive 5) || fail "the main window under a flood: $answers"
echo "under a flood of 2,000 datagrams a second: $answers"
awk -v a="$flood_start" -v b="$(mtime)" 'BEGIN { exit !(b - a >= 3) }' || fail "the ticks stalled during the flood"
wait "$flood_pid" || true  # its own measures are for Linux; the agent's drops do not matter here
flood_pid=

# Closed by another program; then, in a run of its own, by the session's end.
close_window wm-close
start_detached
close_window end-session
echo "1 passed, 0 failed"
