#!/usr/bin/env bash
# Runs a Windows program under Wine and exits with its exit code.
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
# The program gets a Wine prefix of the build's own (QUARV_WINEPREFIX, by
# default build/win/wineprefix), made once with wineboot, and a screen: when
# DISPLAY is unset, an Xvfb of its own on a free display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM.exe [ARGS...]" >&2; exit 2; }

# Debian keeps the 64-bit loader out of PATH.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
[ -n "$wine" ] || { echo "wine-run: no wine64 (scripts/setup.sh windows installs it)" >&2; exit 127; }

export WINEPREFIX=${QUARV_WINEPREFIX:-$top/build/win/wineprefix}
export WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer dialogs and no menu entries on the host's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"

mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    if ! "$wine" wineboot --init >"$WINEPREFIX.log" 2>&1 || ! wineserver -w; then
      cat "$WINEPREFIX.log" >&2
      echo "wine-run: could not create the Wine prefix $WINEPREFIX" >&2
      exit 1
    fi
  fi
) 9>"$WINEPREFIX.lock"

xvfb=""
stop_xvfb() {
  # Wine's processes leave a moment after the program; let them go before
  # their display does.
  wineserver -w || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
if [ -z "${DISPLAY:-}" ]; then
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
  xvfb=$!
  trap 'stop_xvfb; rm -f "$displayfile"' EXIT
  for _ in $(seq 200); do
    [ -s "$displayfile" ] && break
    kill -0 "$xvfb" 2>/dev/null || { echo "wine-run: Xvfb did not start" >&2; exit 1; }
    sleep 0.05
  done
  [ -s "$displayfile" ] || { echo "wine-run: Xvfb gave no display" >&2; exit 1; }
  export DISPLAY=:$(tr -d '[:space:]' <"$displayfile")
fi

set +e
"$wine" "$@"
status=$?
set -e
exit $status
