#!/usr/bin/env bash
# Runs the real kestra-agent from a private folder: --help and --version answer
# without starting, folders and DisData.Dat after the first tick, a clean stop
# on SIGTERM and SIGINT, exit 1 when the port is taken.
set -euo pipefail
agent_binary=$1
language_file=$2
port=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$agent_binary" "$language_file" "$work/"
mkdir "$work/root"
printf '%s\r\n,\r\n' "$work/root/" > "$work/UserPath.dat"

# --help and --version answer on stdout and start nothing.
"$work/kestra-agent" --help >"$work/stdout" || { echo "--help failed"; exit 1; }
grep -q '^usage: kestra-agent \[PORT\]$' "$work/stdout" || { cat "$work/stdout"; exit 1; }
"$work/kestra-agent" --version 2602 >"$work/stdout" || { echo "--version failed"; exit 1; }
grep -qx 'kestra-agent [0-9]*\.[0-9]*\.[0-9]*' "$work/stdout" || { cat "$work/stdout"; exit 1; }
[ -z "$(ls "$work/root")" ] || { echo "--help or --version started the agent"; exit 1; }

run_and_stop() {  # signal
  # Wait for this run's own first tick, so the signal handler is in place.
  rm -f "$work/root/$port/DisData.Dat"
  "$work/kestra-agent" "$port" 2>"$work/stderr" &
  local pid=$!
  for _ in $(seq 50); do
    [ "$(stat -c %s "$work/root/$port/DisData.Dat" 2>/dev/null || echo 0)" = 5120 ] && break
    sleep 0.1
  done
  kill "-$1" "$pid"
  wait "$pid" && status=0 || status=$?
  [ "$status" = 0 ] || { echo "exit status $status after SIG$1"; cat "$work/stderr"; exit 1; }
  [ "$(stat -c %s "$work/root/$port/DisData.Dat")" = 5120 ] || { echo "DisData.Dat not 5120 bytes"; exit 1; }
  for f in IPList.txt UPSNameList.txt; do [ -f "$work/root/$port/$f" ] || { echo "$f missing"; exit 1; }; done
}
run_and_stop TERM
run_and_stop INT

# A port already taken: a clear message and exit status 1.
# The holder says when it has the port: Python may take long to start on a busy machine.
python3 -c 'import socket,sys,time; s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind(("0.0.0.0",int(sys.argv[1]))); open(sys.argv[2],"w").close(); time.sleep(4)' "$port" "$work/held" &
holder=$!
for _ in $(seq 100); do [ -e "$work/held" ] && break; sleep 0.1; done
if "$work/kestra-agent" "$port" 2>"$work/stderr"; then echo "agent ran on a taken port"; exit 1; else status=$?; fi
kill "$holder" 2>/dev/null || true
[ "$status" = 1 ] || { echo "exit status $status on a taken port"; exit 1; }
grep -q "cannot listen on UDP port $port" "$work/stderr" || { cat "$work/stderr"; exit 1; }
echo "1 passed, 0 failed"
