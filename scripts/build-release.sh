#!/usr/bin/env bash
# Installs what is missing and brings the release build's targets up to date,
# as ./quarv.sh and tools/practice_game.sh need them. Says nothing when there
# is nothing to do; otherwise the build's progress (ninja's status line on a
# terminal) and its errors go to standard error, leaving standard output to
# the program that runs next.
# Usage: scripts/build-release.sh TARGET...
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/release
"$top/scripts/setup.sh" build >&2
cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release >/dev/null
if ninja -C "$build" -n "$@" 2>/dev/null | grep -qx 'ninja: no work to do\.'; then exit 0; fi
# From the build folder, so that ninja does not announce it.
cd "$build"
ninja "$@" >&2
