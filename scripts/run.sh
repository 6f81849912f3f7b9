#!/usr/bin/env bash
# The demo: builds the programs (not the tests), starts simulated units (two UPS-MIB agents, a vendor card
# and a VEX unit on 127.0.0.2 to 127.0.0.5), the agent on a fresh data root
# beside the build with recording on for every unit, kestra-web and (when
# built) kestra-upsd on its folder, and shows the units and the latest events
# every second. Ctrl+C stops everything it started.
#   ./scripts/run.sh [PORT] [SCENARIO]
# KESTRA_WEB_LISTEN sets kestra-web's address (default 127.0.0.1:9612),
# KESTRA_SIM_CONTROL the simulator's control socket (default 127.0.0.1:5161);
# kestra-upsd takes the first free port of 127.0.0.1 from 3493 on, with one
# user for a rehearsal's upsmon, whose configuration it writes beside.
# README, "Rehearse a power failure", tells how to steer the units with them.
set -euo pipefail
KESTRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build="$KESTRA_ROOT/build"
port=${1:-0}
web_listen=${KESTRA_WEB_LISTEN:-127.0.0.1:9612}
sim_control=${KESTRA_SIM_CONTROL:-127.0.0.1:5161}
scenario=$(realpath "${2:-$KESTRA_ROOT/programs/devtools/sim/scenarios/demo.scn}")

if [ -z "${KESTRA_DEMO_NETNS:-}" ]; then
  source "$KESTRA_ROOT/scripts/deps.sh"
  kestra_install_deps
  kestra_build_programs "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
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

# A rehearsal's upsmon: a user of kestra-upsd with a password made here, and
# its configuration, whose shutdown command only writes the time into a file.
rehearsal="$build/demo-upsmon"
rm -rf "$rehearsal" && mkdir -m 700 "$rehearsal"
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
(umask 077 && printf '[rehearsal]\n  password = %s\n  upsmon primary\n' "$password" > "$build/demo-upsd.users")
write_rehearsal_upsmon() {  # the address of kestra-upsd
  (umask 077
   printf '#!/bin/sh\necho "$(date +%%T) $NOTIFYTYPE: $*" >> %s/notifications\n' "$rehearsal" > "$rehearsal/notify.sh"
   chmod 700 "$rehearsal/notify.sh"
   cat > "$rehearsal/upsmon.conf" <<CONF
# upsmon for a rehearsal of the demo's power failure: it shuts nothing down.
MONITOR ${names[0]}@$1 1 rehearsal $password primary
MINSUPPLIES 1
SHUTDOWNCMD "/bin/sh -c 'date +%T >> $rehearsal/shutdown'"
NOTIFYCMD $rehearsal/notify.sh
NOTIFYFLAG ONLINE SYSLOG+EXEC
NOTIFYFLAG ONBATT SYSLOG+EXEC
NOTIFYFLAG LOWBATT SYSLOG+EXEC
NOTIFYFLAG FSD SYSLOG+EXEC
NOTIFYFLAG COMMBAD SYSLOG+EXEC
NOTIFYFLAG COMMOK SYSLOG+EXEC
NOTIFYFLAG SHUTDOWN SYSLOG+EXEC
POLLFREQ 5
POLLFREQALERT 5
HOSTSYNC 15
DEADTIME 15
POWERDOWNFLAG $rehearsal/killpower
FINALDELAY 0
RUN_AS_USER root
CONF
  )
}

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

echo "Starting the simulated units, the agent, kestra-web and kestra-upsd on ${folder} ..."
address_list=$(IFS=,; echo "${addresses[*]}")
"$build/kestra-sim" -v --control "$sim_control" --addresses "$address_list" "$scenario" 2> "$build/demo-sim.log" &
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
    "$build/kestra-upsd" --listen "127.0.0.1:$upsd_port" --users "$build/demo-upsd.users" "$folder" \
      > "$build/demo-upsd.log" 2>&1 &
    upsd_pid=$!
    sleep 0.3
    if kill -0 "$upsd_pid" 2>/dev/null; then
      pids+=("$upsd_pid")
      upsd_note="kestra-upsd: try upsc -l 127.0.0.1:$upsd_port (log: $build/demo-upsd.log; a rehearsal's upsmon: $rehearsal/)"
      write_rehearsal_upsmon "127.0.0.1:$upsd_port"
      break
    fi
  done
  [ -n "$upsd_note" ] || upsd_note="kestra-upsd did not start: $(cat "$build/demo-upsd.log")"
fi

cat <<EOF
kestra-sim: ${#names[@]} units from $scenario (log: $build/demo-sim.log)
  steer them: $build/kestra-sim --control $sim_control --steer '${names[0]} on-battery' (battery-low, power-back, silent, answering)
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
