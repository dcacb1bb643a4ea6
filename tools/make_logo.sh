#!/usr/bin/env bash
# Paints the logo and the program's icons into windows/ (quarv_logo, from
# tools/make_logo.cpp): quarv-icon.png (1024 x 1024, the intro's logo),
# quarv-icon-192.png (the window's icon) and quarv.ico (the program file's).
# Run it again after the drawing changes, and commit the pictures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" build
cmake -S "$top" -B "$top/build/release" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja --quiet -C "$top/build/release" quarv_logo
"$top/build/release/tests/quarv_logo" "$top/windows"
