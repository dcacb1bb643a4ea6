#!/usr/bin/env bash
# The CPU a run spends while it waits between encounters: `quarv --terminal`
# against the practice game's overworld (no battle) under an Xvfb of its own,
# for SECONDS (60 unless given). Prints quarv's CPU time (utime + stime) as a
# share of one core, with the game's and the X server's beside it. Run by hand:
#   bench/idle_cpu.sh [BUILD_DIR] [SECONDS] [WIDTHxHEIGHT]
# BUILD_DIR (build/release) must hold window/quarv and tests/practice_game.
# The website is a closed loopback port and nothing is notified: nothing
# leaves this machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/release}
seconds=${2:-60}
screen=${3:-1920x1080}
quarv=$build/window/quarv
game=$build/tests/practice_game
for program in "$quarv" "$game"; do
  [ -x "$program" ] || { echo "idle_cpu: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# cpu_ticks PID: utime + stime in clock ticks (fields 14 and 15 of stat; the
# name in field 2 may hold spaces, so count from after its closing bracket).
cpu_ticks() {
  local stat rest
  stat=$(cat "/proc/$1/stat")
  rest=${stat##*) }
  read -r -a fields <<<"$rest"
  echo $((fields[11] + fields[12]))
}

Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "idle_cpu: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")

"$game" --log "$work/game.log" >"$work/game.out" 2>&1 &
pids+=($!)
game_pid=$!
sleep 2

mkdir "$work/data"
echo '{"targets": [{"species": "Pidgey"}], "notify": []}' >"$work/data/config.json"
QUARV_DATA=$work/data QUARV_SITE=http://127.0.0.1:9 "$quarv" --terminal >"$work/quarv.out" 2>&1 &
pids+=($!)
quarv_pid=$!
# The measure starts once the run is under way (its key help printed).
for _ in $(seq 300); do
  grep -q "pause / resume" "$work/quarv.out" 2>/dev/null && break
  kill -0 "$quarv_pid" 2>/dev/null || break
  sleep 0.1
done
sleep 2
kill -0 "$quarv_pid" 2>/dev/null || { echo "idle_cpu: quarv ended:" >&2; cat "$work/quarv.out" >&2; exit 1; }

tick=$(getconf CLK_TCK)
q0=$(cpu_ticks "$quarv_pid") g0=$(cpu_ticks "$game_pid") x0=$(cpu_ticks "$xvfb")
t0=$(date +%s.%N)
sleep "$seconds"
q1=$(cpu_ticks "$quarv_pid") g1=$(cpu_ticks "$game_pid") x1=$(cpu_ticks "$xvfb")
t1=$(date +%s.%N)

share() { awk -v d="$1" -v tick="$tick" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.2f", 100 * d / tick / (t1 - t0) }'; }
echo "idle_cpu: ${screen}, $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') s, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  quarv --terminal: $(share $((q1 - q0)))% of one core"
echo "  practice game:    $(share $((g1 - g0)))%"
echo "  Xvfb:             $(share $((x1 - x0)))%"
echo "  quarv's output:"
sed 's/^/    /' "$work/quarv.out" | tail -n 5
