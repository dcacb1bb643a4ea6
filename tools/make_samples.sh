#!/usr/bin/env bash
# Paints the sample battle pictures into samples/ (quarv_samples, built from
# the tests' scene painter). Run it again after the painter changes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" build
cmake -S "$top" -B "$top/build/release" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja --quiet -C "$top/build/release" quarv_samples
rm -f "$top"/samples/*.png
"$top/build/release/tests/quarv_samples" "$top/samples"
