#!/usr/bin/env bash
# Builds the agent and runs it on a fresh data root beside the build.
set -euo pipefail
KESTRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KESTRA_ROOT/scripts/deps.sh"
kestra_install_deps
kestra_build "$KESTRA_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

build="$KESTRA_ROOT/build"
root="$build/data-root/"
rm -rf "$root" && mkdir -p "$root"
# UserPath.dat beside the program: line 1 the data root, line 2 the CSV separator.
printf '%s\r\n%s\r\n' "$root" "," > "$build/UserPath.dat"
port=${1:-0}
echo "kestra-agent on UDP port $([ "$port" = 0 ] && echo 2602 || echo "$port"); working folder ${root}${port}/"
echo "Status table: ${root}${port}/DisData.Dat   Event log: ${root}LastEvent.Txt   Stop with Ctrl+C."
exec "$build/kestra-agent" "$@"
