#!/usr/bin/env bash
# Installs what is missing and brings the release build's targets up to date,
# as ./quarv.sh and tools/practice_game.sh need them. Says nothing when there
# is nothing to build; otherwise the build's progress and its errors go to
# standard error, leaving standard output to the program that runs next.
# Usage: scripts/build-release.sh TARGET...
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/release
"$top/scripts/setup.sh" build >&2
cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release >/dev/null

# Ninja's lines pass through here. It names its check of the source globs and
# says "no work to do" even when nothing changed: those go. On a terminal its
# progress stays on one line, as ninja keeps it when it writes there itself.
progress() {
  local cols shown=""
  cols=$(stty size 0<&2 2>/dev/null | cut -d' ' -f2) || true
  while IFS= read -r line; do
    case $line in
      "ninja: no work to do." | *"] Re-checking globbed directories...") continue ;;
    esac
    if [ -t 2 ] && [[ $line =~ ^\[[0-9]+/[0-9]+\]\  ]]; then
      printf '\r\033[K%s' "${line:0:$((${cols:-80} - 1))}"
      shown=1
      continue
    fi
    if [ -n "$shown" ]; then printf '\n'; shown=""; fi
    printf '%s\n' "$line"
  done
  if [ -n "$shown" ]; then printf '\n'; fi
}

cd "$build"  # so that ninja does not announce the folder
ninja "$@" 2>&1 | progress >&2
