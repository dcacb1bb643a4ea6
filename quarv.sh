#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it with the given arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh" build
cmake -S "$top" -B "$top/build/release" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja --quiet -C "$top/build/release" quarv >/dev/null
exec "$top/build/release/window/quarv" "$@"
