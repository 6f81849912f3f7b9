#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs
# each on a copy of its seed corpus for an equal share of FUZZ_SECONDS (60 by
# default, in all; 0 only builds them).
set -euo pipefail
KESTRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KESTRA_ROOT/scripts/deps.sh"
kestra_install_deps $KESTRA_FUZZ_PACKAGES
seconds=${FUZZ_SECONDS:-60}
build="$KESTRA_ROOT/build-fuzz"

cmake -S "$KESTRA_ROOT" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRA_FUZZ=ON -DKESTRA_TESTS=OFF >/dev/null
corpora=("$KESTRA_ROOT"/fuzz/corpus/*/)
targets=()
for corpus in "${corpora[@]}"; do targets+=("$(basename "$corpus")_fuzz"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
(( seconds > 0 )) || exit 0
share=$(( seconds / ${#corpora[@]} ))
(( share > 0 )) || share=1
for corpus in "${corpora[@]}"; do
  target="$(basename "$corpus")_fuzz"
  work=$(mktemp -d)
  cp "$corpus"* "$work/"
  echo "Fuzzing $target for ${share} s"
  if ! "$build/fuzz/$target" -max_total_time="$share" -print_final_stats=1 "$work" >"$work.log" 2>&1; then
    cat "$work.log"
    exit 1
  fi
  grep -E '^Done|stat::(number_of_executed_units|peak_rss_mb)' "$work.log"
  rm -rf "$work" "$work.log"
done
