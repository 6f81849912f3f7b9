#!/usr/bin/env bash
# Cross-builds kestra-agent.exe, the tools and the unit tests for 64-bit
# Windows with mingw-w64 into build-win64 (or the folder given), and packs the
# Windows archive (kestra-<version>-win64.zip) there.
set -euo pipefail
KESTRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KESTRA_ROOT/scripts/deps.sh"
kestra_install_deps $KESTRA_WINDOWS_PACKAGES

build=${1:-$KESTRA_ROOT/build-win64}
SECONDS=0
kestra_build "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$KESTRA_ROOT/cmake/mingw-w64-x86_64.cmake"
(cd "$build" && cpack -G ZIP >/dev/null)
echo "Windows cross build: ${SECONDS} s"
