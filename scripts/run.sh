#!/usr/bin/env bash
# The demo: builds, starts simulated units (two UPS-MIB agents, a vendor card
# and a VEX unit on 127.0.0.2 to 127.0.0.5), the agent on a fresh data root
# beside the build with recording on for every unit, kestra-web and (when
# built) kestra-upsd on its folder, and shows the units and the latest events
# every second. Ctrl+C stops everything it started.
#   ./scripts/run.sh [PORT] [SCENARIO]
# KESTRA_WEB_LISTEN sets kestra-web's address (default 127.0.0.1:9612);
# kestra-upsd takes the first free port of 127.0.0.1 from 3493 on.
set -euo pipefail
KESTRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build="$KESTRA_ROOT/build"
port=${1:-0}
web_listen=${KESTRA_WEB_LISTEN:-127.0.0.1:9612}
scenario=$(realpath "${2:-$KESTRA_ROOT/tools/sim/scenarios/demo.scn}")

if [ -z "${KESTRA_DEMO_NETNS:-}" ]; then
  source "$KESTRA_ROOT/scripts/deps.sh"
  kestra_install_deps
  kestra_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  kestra_enter_private_network "the demo" "$0" "$@"
fi

root="$build/demo-root/"
folder="${root}${port}/"
rm -rf "$root" && mkdir -p "$folder"
# UserPath.dat beside the program: line 1 the data root, line 2 the CSV separator.
printf '%s\r\n%s\r\n' "$root" "," > "$build/UserPath.dat"
# The station lists: the scenario's units on 127.0.0.2, 127.0.0.3, ... in order.
mapfile -t names < <(awk '$1 == "unit" { print $2 }' "$scenario")
addresses=()
for i in "${!names[@]}"; do addresses+=("127.0.0.$((i + 2))"); done
: > "${folder}IPList.txt"
: > "${folder}UPSNameList.txt"
for i in "${!names[@]}"; do
  printf '%s\r\n' "${addresses[$i]}" >> "${folder}IPList.txt"
  printf '%s\r\n' "${names[$i]}" >> "${folder}UPSNameList.txt"
  # Recording on, so that a unit's page on kestra-web draws its charts.
  mkdir "${folder}${addresses[$i]}"
  printf '[Record]\r\nEnable=1\r\n' > "${folder}${addresses[$i]}/KESTRA.ini"
done

pids=()
upsd_note=
stop() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  echo
  echo "Stopped. The agent's files stay in ${root} (logs: $build/demo-sim.log, $build/demo-agent.log, $build/demo-web.log$(
    [ -z "$upsd_note" ] || echo ", $build/demo-upsd.log"))."
}
trap stop INT TERM EXIT

address_list=$(IFS=,; echo "${addresses[*]}")
"$build/kestra-sim" -v --addresses "$address_list" "$scenario" 2> "$build/demo-sim.log" &
pids+=($!)
for _ in $(seq 50); do
  grep -q 'units ready' "$build/demo-sim.log" && break
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$build/demo-sim.log" >&2; exit 1; }
  sleep 0.1
done
"$build/kestra-agent" "$port" 2> "$build/demo-agent.log" &
pids+=($!)
"$build/kestra-web" --listen "$web_listen" "$folder" > "$build/demo-web.log" 2>&1 &
pids+=($!)
# The UPS network protocol server, when built: it ends at once when its port is
# taken, so the next port is tried.
if [ -x "$build/kestra-upsd" ]; then
  for upsd_port in $(seq 3493 3502); do
    "$build/kestra-upsd" --listen "127.0.0.1:$upsd_port" "$folder" > "$build/demo-upsd.log" 2>&1 &
    upsd_pid=$!
    sleep 0.3
    if kill -0 "$upsd_pid" 2>/dev/null; then
      pids+=("$upsd_pid")
      upsd_note="kestra-upsd: try upsc -l 127.0.0.1:$upsd_port (log: $build/demo-upsd.log)"
      break
    fi
  done
  [ -n "$upsd_note" ] || upsd_note="kestra-upsd did not start: $(cat "$build/demo-upsd.log")"
fi

cat <<EOF
kestra-sim: ${#names[@]} units from $scenario (log: $build/demo-sim.log)
$(sed -n '/^#$/q; /^#/!q; s/^# \{0,1\}/  /p' "$scenario")
kestra-agent: UDP port $([ "$port" = 0 ] && echo 2602 || echo "$port"), working folder $folder
kestra-web: http://$web_listen/ (status page, /metrics for Prometheus; log: $build/demo-web.log)$(
  [ -n "${KESTRA_DEMO_NETNS:-}" ] && printf '\n  (inside the demo'"'"'s private network namespace: run as root to open it in a browser)')$(
  [ -z "$upsd_note" ] || printf '\n%s' "$upsd_note")
The values show within about 15 seconds (an SNMP unit's run time a little
later), then the scenario's events. Stop with Ctrl+C.
EOF
for _ in $(seq 10); do  # a moment to read that, watching that the simulator and the agent keep running
  for pid in "${pids[@]:0:2}"; do
    kill -0 "$pid" 2>/dev/null || { cat "$build/demo-sim.log" "$build/demo-agent.log" >&2; exit 1; }
  done
  sleep 0.5
done
# The web page is a side show: the demo goes on without it (its port taken, say).
if ! kill -0 "${pids[2]}" 2>/dev/null; then
  echo "kestra-web did not start: $(cat "$build/demo-web.log")" >&2
  sleep 3
fi
"$build/kestra-status" --watch --events 8 "$folder"
