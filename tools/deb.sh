#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package (gdsedit_VERSION_ARCH.deb) and checks it
# (tools/check-deb.sh): installs what is missing (the build's packages,
# debhelper, lintian, appstream), copies the source into a scratch folder,
# runs dpkg-buildpackage -us -uc -b there, and leaves the package and its
# .changes and .buildinfo in build/deb/. The checkout and its parent folder
# stay as they were.
#
#   tools/deb.sh
#   DEB_BUILD_OPTIONS=nocheck tools/deb.sh   # without the package build's own tests
#
# The copy is the working tree as it is (tracked files and new ones not
# ignored), without .git: what is built is what you see, and no commit goes
# into the programs' version.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

tools/install-deps.sh --build-only
tools/install-packages.sh debhelper dpkg-dev fakeroot lintian appstream
case " ${DEB_BUILD_OPTIONS:-} " in
  *" nocheck "*) ;;
  *) tools/install-packages.sh libgtest-dev libgmock-dev ;;
esac

version="$(dpkg-parsechangelog -l debian/changelog -S Version)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/gds-deb.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
source_dir="$scratch/gdsedit-$version"
mkdir -p "$source_dir"
echo "== copy the source to $source_dir"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    xargs -0 cp --parents -P -t "$source_dir"
else
  tar -C "$repo" --exclude=./build --exclude=./.git -cf - . | tar -C "$source_dir" -xf -
fi

case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *)
    DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"
    export DEB_BUILD_OPTIONS ;;
esac
echo "== dpkg-buildpackage -us -uc -b (DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS)"
log="$scratch/build.log"
if ! (cd "$source_dir" && dpkg-buildpackage -us -uc -b) >"$log" 2>&1; then
  tail -n 60 "$log"
  mkdir -p build/deb
  cp "$log" build/deb/build.log
  echo "deb.sh: dpkg-buildpackage failed (its whole output: build/deb/build.log)" >&2
  exit 1
fi
# CTest's summary, when the package build ran the tests.
grep -E '^[0-9]+% tests passed' "$log" | sed 's/^/== the package build'"'"'s own tests: /' || true

mkdir -p build/deb
rm -f build/deb/*.deb build/deb/*.changes build/deb/*.buildinfo
mv "$scratch"/*.deb "$scratch"/*.changes "$scratch"/*.buildinfo build/deb/
arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
echo "== built build/deb/gdsedit_${version}_${arch}.deb"
tools/check-deb.sh "build/deb/gdsedit_${version}_${arch}.changes"
