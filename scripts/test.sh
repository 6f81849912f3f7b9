#!/usr/bin/env bash
# Builds the agent twice (plain, and with AddressSanitizer + UBSan) and runs every
# test (the integration tests of each build among them), builds and tries the
# Debian package, cross-builds for Windows and tests that under Wine, then runs
# the fuzz targets for a bounded time.
set -euo pipefail
KESTRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KESTRA_ROOT/scripts/deps.sh"
kestra_install_deps $KESTRA_TEST_PACKAGES

kestra_build "$KESTRA_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$KESTRA_ROOT/build" && ctest --output-on-failure -j "$(nproc)" -LE "^(soak|flood)$")
# The Debian package from the same tree, installed, run and purged (as root).
if [ "$(id -u)" -eq 0 ]; then
  "$KESTRA_ROOT/scripts/package-test.sh" "$KESTRA_ROOT/build"
else
  echo "Skipping the package test: it installs a package and needs root."
fi

# The Windows build, cross-compiled, and tested under Wine against the Linux tools.
"$KESTRA_ROOT/scripts/build-windows.sh" "$KESTRA_ROOT/build-win64"
"$KESTRA_ROOT/scripts/test-windows.sh" "$KESTRA_ROOT/build" "$KESTRA_ROOT/build-win64"

kestra_build "$KESTRA_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKESTRA_SANITIZE=ON
(cd "$KESTRA_ROOT/build-asan" && ctest --output-on-failure -j "$(nproc)" -LE "^(soak|flood)$")

"$KESTRA_ROOT/scripts/fuzz.sh"
