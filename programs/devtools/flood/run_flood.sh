#!/usr/bin/env bash
# Runs kestra-flood against a fresh kestra-agent that lists the 64 senders,
# in a temporary data root, and stops the agent afterwards.
# usage: run_flood.sh BUILD_DIR [SECONDS] [RATE] [PORT] [AGENT]
#   TRACE=1 switches the agent's datagram trace on; AGENT names another
#   kestra-agent program to measure (an earlier build, say).
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-30}
rate=${3:-50000}
port=${4:-47602}
agent_program=${5:-$build/kestra-agent}

root=$(mktemp -d /tmp/kestra-flood-XXXXXX)
agent_pid=
cleanup() {
  if [[ -n $agent_pid ]]; then kill "$agent_pid" 2>/dev/null || true; wait "$agent_pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT

cp "$agent_program" "$root/kestra-agent"
cp "$build/English.txt" "$root/"
mkdir "$root/$port"
for i in $(seq 1 64); do printf '127.77.0.%d\r\n' "$i"; done > "$root/$port/IPList.txt"
cp "$root/$port/IPList.txt" "$root/$port/UPSNameList.txt"
printf '[Main]\r\nDebugFlag=%s\r\n' "${TRACE:-0}" > "$root/KESTRAManager.ini"

"$root/kestra-agent" "$port" 2> "$root/agent.err" &
agent_pid=$!
sleep 2  # the start-up runs on the first tick
"$build/kestra-flood" --agent-port "$port" --agent-pid "$agent_pid" --folder "$root/$port" \
  --rate "$rate" --seconds "$seconds" --senders 64 --first-sender 127.77.0.1 && status=0 || status=$?
if [[ -s $root/agent.err ]]; then echo "agent's stderr:"; head -5 "$root/agent.err"; fi
exit "$status"
