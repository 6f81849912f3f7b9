#!/usr/bin/env bash
# Builds the Debian package of the programs, man pages and systemd units into
# build/package/ (or the build tree given as $1) and prints its path.
#   ./scripts/package.sh [BUILD_TREE]
set -euo pipefail
KESTRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KESTRA_ROOT/scripts/deps.sh"
kestra_install_deps $KESTRA_PACKAGE_PACKAGES
build=${1:-$KESTRA_ROOT/build}

# The package installs below /usr; the prefix changes no compiled code, so an
# existing tree is only configured again, not rebuilt.
kestra_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
ls "$build"/package/kestra_*.deb
