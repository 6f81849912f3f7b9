#!/usr/bin/env bash
# kestra-upsd's benchmarks, by hand (too long for CI): one LIST VAR reply
# (Google Benchmark), kestra-upsd's own cost serving 1,024 units with no
# client for 60 s (upsd_idle.py), then kestra-upsd and Debian's own upsd side
# by side under 1,000 clients for 60 s (upsd_load.py). Builds an optimised
# tree of its own in build-bench/.
#   bench/upsd_bench.sh [upsd_load.py options]
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=$source/build-bench
launcher=$(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache || true)
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $launcher >/dev/null
cmake --build "$build" --target kestra-agent kestra-sim kestra-status kestra-upsd upsd_benchmark write_prepared_folder
"$build/bench/upsd_benchmark" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
"$source/bench/upsd_idle.py" "$build/kestra-upsd" "$build/programs/write_prepared_folder"
"$source/tests/integration/run_isolated.sh" "$source/bench/upsd_load.py" "$build" "$@"
