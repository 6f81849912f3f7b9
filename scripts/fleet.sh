#!/usr/bin/env bash
# A simulated fleet: UNITS units (default 1,024) of all four kinds on
# 127.1.x.y, one agent per 64 units (UDP ports 3601 and up), kestra-web and
# kestra-upsd over all their folders, Prometheus scraping kestra-web with the
# shipped alerting rules, and Alertmanager sending to a webhook receiver that
# prints what it gets. Power failures, low batteries and silent units come and
# go by a scenario. Ctrl+C stops everything it started.
#   ./scripts/fleet.sh [UNITS]
set -euo pipefail
KESTRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build="$KESTRA_ROOT/build"
units=${1:-1024}

if [ -z "${KESTRA_DEMO_NETNS:-}" ]; then
  source "$KESTRA_ROOT/scripts/deps.sh"
  kestra_install_deps $KESTRA_FLEET_PACKAGES
  kestra_build_programs "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  kestra_enter_private_network "the fleet (its pages open only inside that namespace)" "$0" "$@"
fi
# One simulator per 64 units holds 64 sockets; the agents and kestra-web a few each.
ulimit -n 4096 2>/dev/null || true
# Debian's Python, which the packages above (python3-yaml) serve.
exec /usr/bin/python3 "$KESTRA_ROOT/programs/devtools/fleet/fleet.py" --build "$build" --work "$build/fleet" --units "$units"
