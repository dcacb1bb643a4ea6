#!/usr/bin/env bash
# Puts the window's icons, icons/bug.svg, icons/folder.svg and icons/x.svg of
# the npm package lucide-static at the pinned version, into DEST. The build
# runs it (cmake/QuarvAssets.cmake); the files are never committed.
#   tools/fetch_icons.sh DEST
#
# They are fetched once into ${QUARV_ICON_CACHE:-~/.cache/quarv/lucide-static-VERSION}
# and copied from there afterwards, so builds do not reach the registry again.
# Each file must match its pinned SHA-256, from the registry and from the cache.
set -euo pipefail
version=1.94.0
declare -A pinned=(
  [bug]=f4b6d768851a42220e9dba38bcb6850ae1f848d05f4b25a1f02145a9379213ff
  [folder]=91e43aa30dd080f3979e20fea9c5376199af9280a15879cf472183ad970df84c
  [x]=fa888f0bf8127333b24bdc862fe301082e4c0810d8032ceada0b5f94fd8f1bf5
)
[ $# -eq 1 ] || { echo "usage: tools/fetch_icons.sh DEST" >&2; exit 2; }
dest=$1
cache=${QUARV_ICON_CACHE:-$HOME/.cache/quarv/lucide-static-$version}

work=""
say() { echo "fetch_icons: $*" >&2; }

# matches FOLDER: whether every icon in FOLDER is the pinned file.
matches() {
  local name
  for name in "${!pinned[@]}"; do
    [ -f "$1/$name.svg" ] || return 1
    [ "$(sha256sum "$1/$name.svg" | cut -d' ' -f1)" = "${pinned[$name]}" ] || return 1
  done
}

fetch() {
  command -v npm >/dev/null || { say "npm is missing (scripts/setup.sh build installs it)"; exit 1; }
  local name
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  say "fetching lucide-static $version"
  (cd "$work" && npm pack "lucide-static@$version" --ignore-scripts --silent >/dev/null) ||
    { say "npm could not fetch lucide-static $version"; exit 1; }
  mkdir -p "$work/icons"
  for name in "${!pinned[@]}"; do
    tar -xzf "$work/lucide-static-$version.tgz" -C "$work/icons" --strip-components=2 "package/icons/$name.svg" ||
      { say "lucide-static $version has no icons/$name.svg"; exit 1; }
  done
  matches "$work/icons" || { say "lucide-static $version's icons are not the pinned files"; exit 1; }
  # Into the cache whole or not at all, so a broken fetch is fetched again.
  mkdir -p "$(dirname "$cache")"
  rm -rf "$cache.new"
  mv "$work/icons" "$cache.new"
  rm -rf "$cache"
  mv "$cache.new" "$cache"
}

matches "$cache" || fetch
mkdir -p "$dest"
for name in "${!pinned[@]}"; do
  cp "$cache/$name.svg" "$dest/$name.svg"
done
