#!/usr/bin/env bash
# Installs the Debian packages the web page needs, if any is missing: the
# compiler (emscripten), the browser its tests run in (chromium) and the
# DevTools client of the test driver (python3-websocket, for /usr/bin/python3).
# tools/install-deps.sh calls it, so tools/test.sh and CI have them too.
set -euo pipefail

packages=(emscripten chromium python3-websocket)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# Another apt may hold the lock for a while (other builds on this machine).
for attempt in $(seq 12); do
  if $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    exit 0
  fi
  echo "apt-get failed (attempt $attempt); the package lock may be held: retrying in 10 s" >&2
  sleep 10
done
exit 1
