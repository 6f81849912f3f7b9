#!/usr/bin/env bash
# Tests the Windows build under Wine: the unit tests, then kestra-agent.exe
# with its main window on a virtual X display against kestra-sim of the Linux
# build on loopback (tests/windows/agent_under_wine_test.sh; the window's
# picture goes to WINDOWS_BUILD/screenshots/), then Debian's upsc and upsmon
# against kestra-upsd.exe serving its folder (tests/windows/upsd_under_wine_test.py).
# usage: test-windows.sh [LINUX_BUILD [WINDOWS_BUILD]]  (build, build-win64)
set -euo pipefail
KESTRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KESTRA_ROOT/scripts/deps.sh"
kestra_install_deps $KESTRA_WINDOWS_PACKAGES $KESTRA_WINDOWS_TEST_PACKAGES
linux_build=${1:-$KESTRA_ROOT/build}
win_build=${2:-$KESTRA_ROOT/build-win64}

# A fresh Wine prefix of this run's own, owned by whoever runs it (root too).
wine_home=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX=$wine_home/prefix
trap 'wineserver -k 2>/dev/null || true; rm -rf "$wine_home"' EXIT
SECONDS=0
wineboot -i >/dev/null 2>&1
# The virtual display has no window manager: Wine draws the windows' frames
# and places them itself (else it waits up to 2 s for a window manager to
# take a closed window off the screen).
for setting in Decorated Managed; do
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v $setting /t REG_SZ /d N /f >/dev/null 2>&1
done
wineserver -w
echo "Wine prefix ready in ${SECONDS} s"

SECONDS=0
(cd "$win_build" && ctest --output-on-failure -j "$(nproc)")
echo "Windows unit tests under Wine: ${SECONDS} s"

# The agent shows its main window: each run on a virtual X display of its
# own, once the Wine processes of the run before (without one) have ended.
with_display() {
  wineserver -w
  xvfb-run -a -s '-screen 0 1024x768x24' "$@"
}

# An address block (127.T.200.x, 127.T.201.x) and agent ports of this build tree's own.
tree_hash=$(printf %s "$win_build" | md5sum | cut -c1-4)
port=$((30000 + 0x$tree_hash % 10000)) octet=$((1 + 0x$tree_hash % 254))
SECONDS=0
with_display "$KESTRA_ROOT/tests/windows/agent_under_wine_test.sh" "$win_build" "$linux_build" "$port" "$octet" \
  "$win_build/screenshots/main-window.png"
echo "kestra-agent.exe under Wine: ${SECONDS} s"

SECONDS=0
status=0
with_display "$KESTRA_ROOT/tests/windows/upsd_under_wine_test.py" "$win_build" "$linux_build" "$octet" \
  $((port + 1)) || status=$?
[ "$status" = 0 ] || [ "$status" = 77 ] || exit "$status"
echo "kestra-upsd.exe under Wine with upsc and upsmon: ${SECONDS} s"
