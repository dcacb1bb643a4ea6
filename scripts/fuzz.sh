#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a while,
# starting from its committed seeds (fuzz/corpus/NAME). Inputs the fuzzer finds
# worth keeping go to build/fuzz/corpus/NAME, crashes to build/fuzz/crashes/.
# Usage: scripts/fuzz.sh [SECONDS [TARGET...]]   (20 s each by default)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${1:-20}
shift || true

scripts/setup.sh build fuzz || exit 1
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-O1 -DQUARV_SANITIZE=fuzzer-no-link,address,undefined -DQUARV_TESTS=OFF \
  -DQUARV_FUZZ=ON >/dev/null || exit 1
ninja --quiet -C build/fuzz -j "$(nproc)" fuzz_targets || exit 1

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
mkdir -p build/fuzz/crashes
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer

# run NAME: one target for the time given; its log is kept beside its corpus.
# A picture may claim up to picture::MAX_PIXELS, whose frame alone is 805 MB
# (a few dozen bytes of arithmetic-coded JPEG can claim that much): the
# picture target gets room for one such frame besides the fuzzer's own.
run() {
  local name=$1 seeds=fuzz/corpus/${1%_fuzz} work=build/fuzz/corpus/$1 rss=1024
  [ "$name" = picture_fuzz ] && rss=2560
  mkdir -p "$work" "$seeds"
  if build/fuzz/fuzz/"$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb="$rss" \
    -artifact_prefix=build/fuzz/crashes/"$name"- "$work" "$seeds" >build/fuzz/"$name".log 2>&1; then
    echo "fuzz: $name ok ($(ls "$work" | wc -l) inputs kept)"
  else
    echo "fuzz: $name FAILED"
    tail -n 40 build/fuzz/"$name".log
    return 1
  fi
}

failed=0
pids=()
# Four at a time: the machine is shared.
for name in "${targets[@]}"; do
  run "$name" &
  pids+=($!)
  if [ ${#pids[@]} -ge 4 ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
