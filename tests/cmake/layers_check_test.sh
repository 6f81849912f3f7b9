#!/usr/bin/env bash
# The include check of cmake/layers.cmake on a small tree of its own: every
# include that runs up the agent's layers, or from a program into another
# program or the agent's core, is named with its file and line; the includes
# each folder may have pass.
#   layers_check_test.sh SOURCE_DIR
set -euo pipefail
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
put() { mkdir -p "$(dirname "$tree/$1")"; printf '%s\n' "${@:2}" > "$tree/$1"; }
put src/status/record.h '#include "platform/files.h"'
put src/events/log.cpp '#include "status/record.h"' '#include "requests/poll.h"'
put src/core/agent.cpp '#include "events/log.h"' '#include "requests/poll.h"'
put programs/shared/reader.cpp '#include "shared/reader.h"' '#include "events/log.h"' '#include "core/agent.h"'
put programs/servers/upsd/server.cpp '#include "servers/upsd/server.h"' '#include "shared/reader.h"' \
    '#include "status/record.h"' '#include "servers/web/site.h"' '#include <asio.hpp>'
put programs/servers/web/site.cpp '#include "servers/web/site.h"' '#include "cli/status/format.h"'
put programs/cli/cmd/main.cpp '#include "shared/reader.h"' '#include "command_line/command_line.h"'
put programs/devtools/sim/sim.cpp '#include "devtools/sim/unit.h"' '#include "devtools/flood/run.h"'

if output=$(cmake -DSOURCE_DIR="$tree" -DSTAMP="$tree/stamp" -P "$1/cmake/layers.cmake" 2>&1); then
  echo "the check passed a tree with includes across the layers"
  exit 1
fi
found=$(grep -oE '^ +[a-z/_]+\.(h|cpp):[0-9]+' <<<"$output" | tr -d ' ' | sort)
expected=$(printf '%s\n' src/events/log.cpp:2 programs/shared/reader.cpp:3 programs/servers/upsd/server.cpp:4 \
           programs/servers/web/site.cpp:2 programs/devtools/sim/sim.cpp:2 | sort)
if [ "$found" != "$expected" ]; then
  echo "expected the check to name:"; echo "$expected"; echo "it said:"; echo "$output"
  exit 1
fi
grep -q 'programs/servers/web/site.cpp:2: #include "cli/status/format.h": programs/servers/web/ may include only shared/, servers/web/ and the agent' <<<"$output" ||
  { echo "the refusal does not say what the program may include:"; echo "$output"; exit 1; }
echo "the check named the $(wc -l <<<"$found") includes across the layers and passed the others"
