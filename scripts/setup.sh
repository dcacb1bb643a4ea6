#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing.
# Usage: scripts/setup.sh GROUP...   (groups: build, windows)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# A line of a group is a package, optionally followed by a command that
# counts as that package being there (npm comes with some Node.js builds).
packages=()
commands=()
for group in "$@"; do
  while read -r name command; do
    [ -n "$name" ] && packages+=("$name") && commands+=("${command:-}")
  done < <(sed -e 's/#.*//' -e '/^\s*$/d' "$here/packages/$group.txt")
done

missing=()
for i in "${!packages[@]}"; do
  p=${packages[$i]}
  [ -n "${commands[$i]}" ] && command -v "${commands[$i]}" >/dev/null && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
