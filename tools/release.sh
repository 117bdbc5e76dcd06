#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prepares release VERSION: checks that the tree is clean and that the
# tests pass (tools/test.sh), then sets VERSION in every place that names
# it (CMake's project version, a new debian/changelog entry, the AppStream
# metainfo's releases) and opens its section at the top of NEWS.md. It
# commits nothing: write the section, look at the diff, then commit and
# tag (the last lines say how).
#
#   tools/release.sh VERSION              # e.g. 1.1.0
#   tools/release.sh --skip-tests VERSION # when the tests have just passed
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: tools/release.sh [--skip-tests] VERSION (MAJOR.MINOR.PATCH)" >&2; exit 2; }
run_tests=1
if [ "${1:-}" = "--skip-tests" ]; then
  run_tests=0
  shift
fi
[ $# -eq 1 ] || usage
version="$1"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || usage

die() { echo "release: $*" >&2; exit 1; }

current="$(sed -n 's/^project(gdsedit VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)"
[ -n "$current" ] || die "CMakeLists.txt has no project(gdsedit VERSION ...) line"
[ "$version" != "$current" ] || die "$version is the version already"
# dpkg compares versions as the package manager will.
dpkg --compare-versions "$version" gt "$current" || die "$version is not later than $current"

[ -z "$(git status --porcelain)" ] || {
  git status --short >&2
  die "the tree is not clean: commit or stash first"
}

if [ "$run_tests" -eq 1 ]; then
  echo "== tools/test.sh"
  tools/test.sh || die "the tests failed"
fi

echo "== $current -> $version"
sed -i "s/^project(gdsedit VERSION $current /project(gdsedit VERSION $version /" CMakeLists.txt

maintainer="$(sed -n 's/^Maintainer: //p' debian/control)"
{
  printf 'gdsedit (%s) unstable; urgency=medium\n\n' "$version"
  printf '  * Release %s (see NEWS.md).\n\n' "$version"
  printf ' -- %s  %s\n\n' "$maintainer" "$(date -R)"
  cat debian/changelog
} >debian/changelog.new
mv debian/changelog.new debian/changelog

metainfo=contrib/desktop/gdsedit.metainfo.xml
sed -i "0,/^\( *\)<release /s//\1<release version=\"$version\" date=\"$(date +%F)\"\/>\n&/" "$metainfo"

{
  sed -n '1,/^## /{/^## /!p}' NEWS.md
  printf '## %s (%s)\n\n- (what %s brings)\n\n' "$version" "$(date +%F)" "$version"
  sed -n '/^## /,$p' NEWS.md
} >NEWS.md.new
mv NEWS.md.new NEWS.md

tests/install/release_test.sh versions . || die "the versions do not agree after the change (above)"
echo "release: $version set in CMakeLists.txt, debian/changelog and $metainfo; NEWS.md has its section."
echo "Write it, then:  git commit -am \"Release $version\" && git tag -a v$version -m \"gdsedit $version\""
