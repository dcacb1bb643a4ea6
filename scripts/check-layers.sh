#!/usr/bin/env bash
# Fails when a file of the logic library includes a header of a higher layer
# than its own. The layers, lowest first: base; rules and image; output and
# link; run, vision, menu and battle. A file may include its own layer and
# the ones below.
set -uo pipefail
cd "$(dirname "$0")/../core/src" || exit 1

layer() {
  case $1 in
    base) echo 0 ;;
    rules | image) echo 1 ;;
    output | link) echo 2 ;;
    run | vision | menu | battle) echo 3 ;;
    *) echo "" ;;
  esac
}

bad=0
while IFS= read -r file; do
  area=${file%%/*}
  own=$(layer "$area")
  if [ -z "$own" ]; then
    echo "check-layers: $file: the folder $area is not an area of the library"
    bad=1
    continue
  fi
  while IFS=: read -r line target; do
    to=$(layer "${target%%/*}")
    if [ -z "$to" ]; then
      echo "check-layers: $file:$line: includes \"$target\", which names no area"
      bad=1
    elif [ "$to" -gt "$own" ]; then
      echo "check-layers: $file:$line: $area may not include \"$target\" (a higher layer)"
      bad=1
    fi
  done < <(grep -n -o -E '^\s*#\s*include\s+"[^"]+"' "$file" | sed -E 's/^([0-9]+):.*"([^"]+)"/\1:\2/')
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)

[ $bad -eq 0 ] && echo "check-layers: every include goes to its own layer or a lower one"
exit $bad
