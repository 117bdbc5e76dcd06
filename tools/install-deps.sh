#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libpng-dev hershey-fonts-data nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool libx11-dev
  libxtst-dev
  sigrok-cli python3
  desktop-file-utils libxml2-utils shared-mime-info groff-base
  libftdi1-dev libgpiod-dev
)

# The web page's compiler and browser have a script of their own.
"$(dirname "$0")/install-web-deps.sh"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
