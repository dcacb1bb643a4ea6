# shellcheck shell=bash
# What the idle measurements share, sourced by idle_cpu.sh and
# idle_window_cpu.sh once they have set `builds`: a work folder that goes,
# with every process started, when the script ends; an X server of each
# build's own; and the CPU time of processes, from /proc, over the same
# seconds for every build.

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# start_xvfb N SCREEN: an X server for build N (SCREEN as WIDTHxHEIGHTxDEPTH),
# its files in $work/N; sets the process id xvfb_N, the display display_N, and
# `display` to it (the caller's local, when it has one).
start_xvfb() {
  local n=$1 dir=$work/$1
  mkdir -p "$dir"
  Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp 3>"$dir/display" 2>/dev/null &
  pids+=($!)
  printf -v "xvfb_$n" %s $!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  [ -s "$dir/display" ] || { echo "$(basename "$0" .sh): Xvfb did not start" >&2; exit 1; }
  display=:$(head -n 1 "$dir/display")
  printf -v "display_$n" %s "$display"
}

# cpu_ticks PID: utime + stime in clock ticks (fields 14 and 15 of stat; the
# name in field 2 may hold spaces, so count from after its closing bracket).
cpu_ticks() {
  local stat rest
  stat=$(cat "/proc/$1/stat")
  rest=${stat##*) }
  read -r -a fields <<<"$rest"
  echo $((fields[11] + fields[12]))
}

# ticks_of KIND: the CPU ticks of that process (KIND_N) of every build, in order.
ticks_of() {
  local n pid
  # shellcheck disable=SC2154 # the sourcing script's
  for n in "${!builds[@]}"; do
    pid=${1}_$n
    echo -n "$(cpu_ticks "${!pid}") "
  done
}

# measure SECONDS KIND...: the CPU ticks of those processes of every build
# before and after SECONDS; sets t0 and t1 and the arrays before_KIND and
# after_KIND.
measure() {
  local seconds=$1 kind
  shift
  for kind in "$@"; do read -r -a "before_$kind" <<<"$(ticks_of "$kind")"; done
  t0=$(date +%s.%N)
  sleep "$seconds"
  for kind in "$@"; do read -r -a "after_$kind" <<<"$(ticks_of "$kind")"; done
  t1=$(date +%s.%N)
}

# share_of KIND N: what that process of build N spent while measured, as a
# percentage of one core.
share_of() {
  local before="before_$1[$2]" after="after_$1[$2]"
  awk -v d=$((${!after} - ${!before})) -v tick="$(getconf CLK_TCK)" -v t0="$t0" -v t1="$t1" \
    'BEGIN { printf "%.2f", 100 * d / tick / (t1 - t0) }'
}

# measured: how long the measurement took and how busy the machine was.
measured() {
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') s, load average $(cut -d' ' -f1-3 /proc/loadavg)"
}
