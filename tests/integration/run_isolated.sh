#!/bin/sh
# Runs an integration test program where its simulated units may listen on
# UDP 161: as it is for root (or where the system lets anyone bind there),
# else in a private network namespace with its own loopback, when the system
# allows user namespaces. Otherwise as it is: the tests then skip themselves.
start=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
if [ "$(id -u)" -eq 0 ] || [ "$start" -le 161 ] || ! unshare --user --map-root-user --net true 2>/dev/null; then
  exec "$@"
fi
exec unshare --user --map-root-user --net sh -c 'PATH=$PATH:/usr/sbin:/sbin; ip link set lo up && exec "$@"' sh "$@"
