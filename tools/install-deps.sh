#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build and the tests need, if any is
# missing. With --build-only, just what building the two programs needs (as
# tools/run.sh asks).
set -euo pipefail
cd "$(dirname "$0")"

build=(
  build-essential cmake pkg-config
  libsdl2-dev libpng-dev hershey-fonts-data nlohmann-json3-dev libx11-dev
  libftdi1-dev libgpiod-dev nettle-dev libpq-dev
)
if [ "${1:-}" = "--build-only" ]; then
  exec ./install-packages.sh "${build[@]}"
fi

# The web page's compiler and browser have a script of their own, which
# tools/web.sh calls too.
./install-web-deps.sh

./install-packages.sh "${build[@]}" \
  libgtest-dev libgmock-dev libbenchmark-dev \
  clang libclang-rt-14-dev \
  xvfb xauth xdotool libxtst-dev \
  sigrok-cli python3 \
  postgresql openssl \
  umockdev libumockdev-dev gir1.2-umockdev-1.0 python3-gi \
  desktop-file-utils libxml2-utils shared-mime-info groff-base appstream \
  debhelper dpkg-dev fakeroot lintian \
  shellcheck
