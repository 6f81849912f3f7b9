#!/usr/bin/env bash
# Tests the Windows build under Wine: the unit tests, then kestra-agent.exe
# against kestra-sim of the Linux build on loopback
# (tests/windows/agent_under_wine_test.sh).
# usage: test-windows.sh [LINUX_BUILD [WINDOWS_BUILD]]  (build, build-win64)
set -euo pipefail
KESTRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KESTRA_ROOT/scripts/deps.sh"
kestra_install_deps $KESTRA_WINDOWS_PACKAGES
linux_build=${1:-$KESTRA_ROOT/build}
win_build=${2:-$KESTRA_ROOT/build-win64}

# A fresh Wine prefix of this run's own, owned by whoever runs it (root too).
wine_home=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX=$wine_home/prefix
trap 'wineserver -k 2>/dev/null || true; rm -rf "$wine_home"' EXIT
SECONDS=0
wineboot -i >/dev/null 2>&1
wineserver -w
echo "Wine prefix ready in ${SECONDS} s"

SECONDS=0
(cd "$win_build" && ctest --output-on-failure -j "$(nproc)")
echo "Windows unit tests under Wine: ${SECONDS} s"

# An address block (127.T.200.x) and an agent port of this build tree's own.
tree_hash=$(printf %s "$win_build" | md5sum | cut -c1-4)
SECONDS=0
"$KESTRA_ROOT/tests/windows/agent_under_wine_test.sh" "$win_build" "$linux_build" \
  $((30000 + 0x$tree_hash % 10000)) $((1 + 0x$tree_hash % 254))
echo "kestra-agent.exe under Wine: ${SECONDS} s"
