#!/usr/bin/env bash
# The quick start builds the programs and nothing of the tests: every command
# that the demo's build target list needs, in this tree, compiles and links
# sources of src/ and programs/ (and their generated files) only, never a test,
# benchmark, fuzz target or GoogleTest.
#   quick_start_builds_programs_only.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source "$1/scripts/deps.sh"
commands=$(ninja -C "$2" -t commands $KESTRA_PROGRAMS)
[ -n "$commands" ] || { echo "ninja listed no commands for: $KESTRA_PROGRAMS"; exit 1; }
strays=$(grep -E "/(tests|bench|fuzz)/|gtest|benchmark" <<<"$commands" || true)
if [ -n "$strays" ]; then
  echo "Building $KESTRA_PROGRAMS runs test code:"
  echo "$strays" | cut -c1-300
  exit 1
fi
echo "$(wc -l <<<"$commands") commands build $KESTRA_PROGRAMS, none of them test code"
