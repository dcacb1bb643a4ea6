#!/usr/bin/env bash
# Installs what is missing, builds the practice game beside the program that
# ./quarv.sh builds, and starts it with the given arguments (--help lists them).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build-release.sh" practice_game
exec "$top/build/release/tests/practice_game" "$@"
