#!/usr/bin/env bash
# Fails when a file includes a header of a higher layer than its own.
# The logic library (core/src), lowest first: base; rules and image; output
# and link; run, vision, menu and battle. The program (window/src), which
# stands on all of core: process; desktop; engine and shell; update; app;
# main. A file may include its own layer and the ones below.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

core_layer() {
  case $1 in
    base) echo 0 ;;
    rules | image) echo 1 ;;
    output | link) echo 2 ;;
    run | vision | menu | battle) echo 3 ;;
    *) echo "" ;;
  esac
}

# The program's layers count on from core's top.
window_layer() {
  case $1 in
    process) echo 10 ;;
    desktop) echo 11 ;;
    engine | shell) echo 12 ;;
    update) echo 13 ;;
    app) echo 14 ;;
    main) echo 15 ;;
    *) core_layer "$1" ;;
  esac
}

bad=0
# check ROOT LAYER-FUNCTION: every file under ROOT against its includes.
check() {
  local root=$1 layer=$2 file area own line target to
  while IFS= read -r file; do
    area=${file%%/*}
    own=$($layer "$area")
    if [ -z "$own" ] || { [ "$layer" = window_layer ] && [ "$own" -lt 10 ]; }; then
      echo "check-layers: $root/$file: the folder $area is not an area of $root"
      bad=1
      continue
    fi
    while IFS=: read -r line target; do
      to=$($layer "${target%%/*}")
      if [ -z "$to" ]; then
        echo "check-layers: $root/$file:$line: includes \"$target\", which names no area"
        bad=1
      elif [ "$to" -gt "$own" ]; then
        echo "check-layers: $root/$file:$line: $area may not include \"$target\" (a higher layer)"
        bad=1
      fi
    done < <(grep -n -o -E '^\s*#\s*include\s+"[^"]+"' "$root/$file" | sed -E 's/^([0-9]+):.*"([^"]+)"/\1:\2/')
  done < <(cd "$root" && find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)
}

check core/src core_layer
check window/src window_layer

[ $bad -eq 0 ] && echo "check-layers: every include goes to its own layer or a lower one"
exit $bad
