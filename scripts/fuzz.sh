#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs
# each for FUZZ_SECONDS (60 by default) on a copy of its seed corpus.
set -euo pipefail
KESTRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KESTRA_ROOT/scripts/deps.sh"
kestra_install_deps $KESTRA_FUZZ_PACKAGES
seconds=${FUZZ_SECONDS:-60}
build="$KESTRA_ROOT/build-fuzz"

cmake -S "$KESTRA_ROOT" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRA_FUZZ=ON -DKESTRA_TESTS=OFF >/dev/null
for corpus in "$KESTRA_ROOT"/fuzz/corpus/*/; do
  target="$(basename "$corpus")_fuzz"
  cmake --build "$build" -j "$(nproc)" --target "$target"
  work=$(mktemp -d)
  cp "$corpus"* "$work/"
  echo "Fuzzing $target for ${seconds} s"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "$work" >"$work.log" 2>&1; then
    cat "$work.log"
    exit 1
  fi
  grep -E '^Done|stat::(number_of_executed_units|peak_rss_mb)' "$work.log"
  rm -rf "$work" "$work.log"
done
