#!/usr/bin/env bash
# Builds every lane and runs every test. Prints one summary line at the end and
# exits non-zero when any lane fails.
set -uo pipefail
cd "$(dirname "$0")"
top=$(pwd)
jobs=$(nproc)

scripts/setup.sh build || { echo "test.sh: FAILED (could not install the build packages)"; exit 1; }

results=()
failed=0

# lane NAME: runs the rest of the arguments, records ok or FAILED and the time taken.
lane() {
  local name=$1; shift
  local start=$SECONDS
  echo "=== lane $name"
  if "$@"; then
    results+=("$name ok ($((SECONDS - start)) s)")
  else
    results+=("$name FAILED ($((SECONDS - start)) s)")
    failed=1
  fi
}

configure() {  # configure DIR CMAKE-ARGS...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
}

# with_display CMD...: runs CMD with an X display for the X11 tests: the one in
# DISPLAY, else an Xvfb started for the run on a free display number. Without
# one those tests fail, and say why.
with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; return; fi
  local log n="" rc
  log=$(mktemp)
  Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp >"$log" 2>/dev/null &
  local xvfb=$!
  for _ in $(seq 100); do
    n=$(head -n 1 "$log")
    { [ -n "$n" ] || ! kill -0 $xvfb 2>/dev/null; } && break
    sleep 0.1
  done
  rm -f "$log"
  [ -n "$n" ] || echo "test.sh: Xvfb did not start"
  DISPLAY=${n:+:$n} "$@"
  rc=$?
  kill $xvfb 2>/dev/null
  wait $xvfb 2>/dev/null
  return $rc
}

asan_lane() {
  configure build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DQUARV_SANITIZE=address,undefined &&
    ninja --quiet -C build/asan -j "$jobs" &&
    ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$top/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
      with_display build/asan/tests/quarv_tests --gtest_brief=1
}

tsan_lane() {
  configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DQUARV_SANITIZE=thread &&
    ninja --quiet -C build/tsan -j "$jobs" quarv_tests &&
    TSAN_OPTIONS=halt_on_error=1 \
      with_display build/tsan/tests/quarv_tests --gtest_brief=1 --gtest_filter='*Threads.*'
}

# The soak hunts for minutes on one core: the bench lane starts it, and it
# runs on while the windows lane runs; the soak lane waits for its verdict.
soak_pid=""
bench_lane() {
  configure build/release -DCMAKE_BUILD_TYPE=Release -DQUARV_BENCH=ON &&
    ninja --quiet -C build/release -j "$jobs" || return 1
  build/release/bench/quarv_soak >build/release/soak.log 2>&1 &
  soak_pid=$!
  build/release/bench/quarv_bench --benchmark_min_time=0.01 >/dev/null 2>&1
}

soak_lane() {
  [ -n "$soak_pid" ] || { echo "test.sh: the soak did not start (bench lane)"; return 1; }
  wait "$soak_pid"
  local rc=$?
  cat build/release/soak.log
  return $rc
}

# The cross build for Windows, its tests under Wine. Libraries it finds were
# cached from the previous prefix: a new prefix starts the folder afresh.
# Tests that Wine cannot pass (they need a text recogniser) are listed in
# tests/windows_pending.txt. The desktop tests click and type: they get a
# screen of their own (wine-run.sh starts one when DISPLAY is unset).
windows_lane() {
  local deps pending
  pending=$(sed -e 's/#.*//' -e '/^\s*$/d' tests/windows_pending.txt | paste -sd:)
  scripts/setup.sh build windows && deps=$(scripts/windows-deps.sh) || return 1
  if ! grep -qxF "QUARV_WINDEPS:PATH=$deps" build/win/CMakeCache.txt 2>/dev/null; then
    rm -rf build/win/CMakeCache.txt build/win/CMakeFiles
  fi
  configure build/win -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DQUARV_WINDEPS="$deps" \
    -DCMAKE_BUILD_TYPE=Release &&
    ninja --quiet -C build/win -j "$jobs" quarv quarv_tests &&
    env -u DISPLAY scripts/wine-run.sh build/win/tests/quarv_tests.exe --gtest_brief=1 --gtest_filter="-$pending"
}

lane layers scripts/check-layers.sh
lane asan asan_lane
lane tsan tsan_lane
lane bench bench_lane
lane windows windows_lane
lane soak soak_lane
# The libFuzzer targets, built with clang, about 20 s each from their seeds.
lane fuzz scripts/fuzz.sh 20

summary=$(IFS=';'; echo "${results[*]}" | sed 's/;/, /g')
if [ $failed -eq 0 ]; then
  echo "test.sh: all lanes passed: $summary"
else
  echo "test.sh: FAILED: $summary"
fi
exit $failed
