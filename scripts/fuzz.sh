#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs
# each on a copy of its seed corpus for an equal share of FUZZ_SECONDS (60 by
# default, in all; 0 only builds them), as many at once as there are
# processors.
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
# Runs one target on a copy of its corpus; its summary, or its whole log when
# it found something, comes out in one piece.
fuzz_one() {
  local corpus=$1 target work status=0
  target="$(basename "$corpus")_fuzz"
  work=$(mktemp -d)
  cp "$corpus"* "$work/"
  "$build/fuzz/$target" -max_total_time="$share" -print_final_stats=1 "$work" >"$work.log" 2>&1 || status=$?
  {
    echo "Fuzzing $target for ${share} s"
    if [ "$status" -eq 0 ]; then
      grep -E '^Done|stat::(number_of_executed_units|peak_rss_mb)' "$work.log"
    else
      cat "$work.log"
    fi
  } >"$work.summary"
  flock "$build" cat "$work.summary"
  rm -rf "$work" "$work.log" "$work.summary"
  return "$status"
}
failed=0
running=0
for corpus in "${corpora[@]}"; do
  if (( running == $(nproc) )); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$corpus" &
  running=$((running + 1))
done
while (( running > 0 )); do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
