#!/bin/sh
# The whole-process table of make bench: a Release build of the tool in its
# own folder, then tool_bench.py against libtiff's tiffcp.
#   tool_bench.sh BUILD_DIR [JOBS] [tool_bench.py options...]
set -e
build="$1"
jobs="${2:-2}"
shift 2 || shift $#
here=$(dirname "$0")
cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release -DVXTIFF_BUILD_TESTS=OFF -DVXTIFF_BUILD_TOOL=ON >/dev/null
cmake --build "$build" -j "$jobs" --target vxtiff_tool >/dev/null
exec python3 "$here/tool_bench.py" "$build/bin/vxtiff" "$@"
