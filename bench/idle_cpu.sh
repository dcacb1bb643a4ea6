#!/usr/bin/env bash
# The CPU a run spends while it waits between encounters: `quarv --terminal`
# against the practice game's overworld (no battle) under an Xvfb of its own,
# for SECONDS (60 unless given). Prints quarv's CPU time (utime + stime) as a
# share of one core, with the game's and the X server's beside it. Run by hand:
#   bench/idle_cpu.sh [BUILD_DIR[,BUILD_DIR...]] [SECONDS] [WIDTHxHEIGHT]
# BUILD_DIR (build/release) must hold window/quarv and tests/practice_game.
# Several builds, comma-separated, run at once, each with its own X server and
# game, and are measured over the same seconds: this machine's speed drifts
# by a fifth and more within minutes, so builds measured one after another
# differ by more than most changes do.
# The website is a closed loopback port and nothing is notified: nothing
# leaves this machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
IFS=, read -r -a builds <<<"${1:-$top/build/release}"
seconds=${2:-60}
screen=${3:-1920x1080}
for build in "${builds[@]}"; do
  for program in "$build/window/quarv" "$build/tests/practice_game"; do
    [ -x "$program" ] || { echo "idle_cpu: $program is not built" >&2; exit 1; }
  done
done

. "$top/bench/idle_common.sh"

# start N BUILD: an X server, the practice game and a waiting run for build N,
# in $work/N; sets the process ids xvfb_N, game_N and quarv_N.
start() {
  local n=$1 build=$2 dir=$work/$1 display
  start_xvfb "$n" "${screen}x24"
  mkdir -p "$dir/data"
  DISPLAY=$display "$build/tests/practice_game" --log "$dir/game.log" >"$dir/game.out" 2>&1 &
  pids+=($!)
  printf -v "game_$n" %s $!
  sleep 2
  echo '{"targets": [{"species": "Pidgey"}], "notify": []}' >"$dir/data/config.json"
  DISPLAY=$display QUARV_DATA=$dir/data QUARV_SITE=http://127.0.0.1:9 "$build/window/quarv" --terminal \
    >"$dir/quarv.out" 2>&1 &
  pids+=($!)
  printf -v "quarv_$n" %s $!
}

# under_way N: waits until run N has printed its key help, then a little.
under_way() {
  local quarv=quarv_$1 out=$work/$1/quarv.out
  for _ in $(seq 300); do
    grep -q "pause / resume" "$out" 2>/dev/null && break
    kill -0 "${!quarv}" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "${!quarv}" 2>/dev/null || { echo "idle_cpu: quarv ended:" >&2; cat "$out" >&2; exit 1; }
}

for n in "${!builds[@]}"; do start "$n" "${builds[$n]}"; done
for n in "${!builds[@]}"; do under_way "$n"; done
sleep 2

measure "$seconds" quarv game xvfb
echo "idle_cpu: ${screen}, $(measured)"
for n in "${!builds[@]}"; do
  [ "${#builds[@]}" -gt 1 ] && echo "${builds[$n]}:"
  echo "  quarv --terminal: $(share_of quarv "$n")% of one core"
  echo "  practice game:    $(share_of game "$n")%"
  echo "  Xvfb:             $(share_of xvfb "$n")%"
  echo "  quarv's output:"
  sed 's/^/    /' "$work/$n/quarv.out" | tail -n 5
done
