#!/usr/bin/env bash
# Builds the agent twice (plain, and with AddressSanitizer + UBSan) and runs every
# test (the integration tests of each build among them), kestra-web's login
# tests once more under ThreadSanitizer, builds and tries the
# Debian package, cross-builds for Windows and tests that under Wine, then runs
# the fuzz targets for a bounded time.
#
# The integration tests spend most of their time waiting for the agent's
# ticks, so the next trees build at the lowest priority while a tree's tests
# run: the tests still get the processor whenever they want it.
set -euo pipefail
KESTRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KESTRA_ROOT/scripts/deps.sh"
kestra_install_deps $KESTRA_TEST_PACKAGES $KESTRA_WINDOWS_PACKAGES
logs=$(mktemp -d)
declare -A background_pids
# Each background job is a process group of its own, ended with the script.
stop_background() {
  local pid
  for pid in "${background_pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  rm -rf "$logs"
}
trap stop_background EXIT

# Runs the command given at the lowest priority in the background, its output
# kept in $logs/NAME.log; `finish NAME` waits for it and shows that output.
in_background() {
  local name=$1
  shift
  set -m
  (renice -n 19 -p "$BASHPID" >/dev/null && "$@") >"$logs/$name.log" 2>&1 &
  background_pids[$name]=$!
  set +m
}
finish() {
  local status=0
  wait "${background_pids[$1]}" || status=$?
  unset "background_pids[$1]"
  cat "$logs/$1.log"
  if [ "$status" -ne 0 ]; then
    echo "$1 failed" >&2
    exit 1
  fi
}
# Waiting tests overlap, so more run at once than there are processors.
run_tests() {
  (cd "$1" && ctest --output-on-failure -j "$(( $(nproc) * 2 ))" -LE "^(soak|flood)$")
}

SECONDS=0
kestra_build "$KESTRA_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "Plain build: ${SECONDS} s"

in_background sanitizer_build kestra_build "$KESTRA_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKESTRA_SANITIZE=ON
SECONDS=0
run_tests "$KESTRA_ROOT/build"
# The Debian package from the same tree, installed, run and purged (as root).
if [ "$(id -u)" -eq 0 ]; then
  "$KESTRA_ROOT/scripts/package-test.sh" "$KESTRA_ROOT/build"
else
  echo "Skipping the package test: it installs a package and needs root."
fi
echo "Plain tests and package: ${SECONDS} s"
finish sanitizer_build

# The Windows cross build, kestra-web's login tests under ThreadSanitizer
# (that program alone) and the fuzz targets build meanwhile.
build_windows_and_fuzz_targets() {
  "$KESTRA_ROOT/scripts/build-windows.sh" "$KESTRA_ROOT/build-win64" &&
    cmake -S "$KESTRA_ROOT" -B "$KESTRA_ROOT/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKESTRA_SANITIZE_THREAD=ON >/dev/null &&
    cmake --build "$KESTRA_ROOT/build-tsan" -j "$(nproc)" --target web_login_tests &&
    FUZZ_SECONDS=0 "$KESTRA_ROOT/scripts/fuzz.sh"
}
in_background other_builds build_windows_and_fuzz_targets
SECONDS=0
run_tests "$KESTRA_ROOT/build-asan"
echo "Sanitizer tests: ${SECONDS} s"
finish other_builds
TSAN_OPTIONS=halt_on_error=1 "$KESTRA_ROOT/build-tsan/programs/web_login_tests"

# The Windows build tested under Wine against the Linux tools.
"$KESTRA_ROOT/scripts/test-windows.sh" "$KESTRA_ROOT/build" "$KESTRA_ROOT/build-win64"
"$KESTRA_ROOT/scripts/fuzz.sh"
