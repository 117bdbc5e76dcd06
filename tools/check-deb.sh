#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a built package (tools/deb.sh runs it): lintian finds no error and
# no warning that debian/ does not explain, the AppStream metainfo
# validates, the package holds every file an install puts under its
# prefix, and its programs, unpacked, print the plain version (no commit)
# and its gdsprog converts a design there and back byte for byte.
#
#   tools/check-deb.sh build/deb/gdsedit_VERSION_ARCH.changes
set -euo pipefail
cd "$(dirname "$0")/.."
changes="${1:?usage: tools/check-deb.sh PACKAGE.changes}"
deb="${changes%.changes}.deb"
if [ ! -f "$changes" ] || [ ! -f "$deb" ]; then
  echo "check-deb: no $changes and $deb" >&2
  exit 2
fi
version="$(dpkg-parsechangelog -l debian/changelog -S Version)"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

echo "== lintian"
# Root is what CI and this machine build as; lintian only says it would
# rather not, on a line of its own.
lintian_rc=0
lintian_out="$(lintian --fail-on error,warning "$changes" 2>&1)" || lintian_rc=$?
grep -v '^running with root privileges is not recommended!$' <<<"$lintian_out" || true
[ "$lintian_rc" -eq 0 ] || fail "lintian reports errors or warnings (above)"

unpacked="$(mktemp -d "${TMPDIR:-/tmp}/gds-deb-check.XXXXXX")"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

echo "== appstreamcli validate"
metainfo="$unpacked/usr/share/metainfo/org.example.gdsedit.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"

echo "== the files"
count=0
while IFS= read -r file; do
  # dh_compress gzips the man pages.
  case "$file" in share/man/*) file="$file.gz" ;; esac
  [ -f "$unpacked/usr/$file" ] || fail "the package has no /usr/$file"
  count=$((count + 1))
done < <(bash tests/install/installed_files.sh "$PWD")
for program in gdsedit gdsprog; do
  [ -x "$unpacked/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
# Nothing under /usr/local, nothing outside /usr.
stray="$(cd "$unpacked" && find . -mindepth 1 -maxdepth 1 ! -name usr; find usr/local -maxdepth 0 2>/dev/null || true)"
[ -z "$stray" ] || fail "files outside /usr or under /usr/local: $stray"

echo "== the unpacked programs"
gdsprog="$unpacked/usr/bin/gdsprog"
for program in gdsprog gdsedit; do
  # gdsedit answers --version without a display.
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$unpacked/usr/bin/$program" --version 2>&1)" ||
    fail "$program --version exited with $?"
  [ "$out" = "$program $version" ] || fail "$program --version printed \"$out\", not \"$program $version\""
done
design=tests/e2e/golden/files_Design18.GDS
work="$unpacked/convert"
mkdir -p "$work"
"$gdsprog" -q convert "$design" "$work/design.txt" || fail "gdsprog convert $design design.txt exited with $?"
grep -qx "device ispGDS18" "$work/design.txt" 2>/dev/null || fail "design.txt does not say device ispGDS18"
"$gdsprog" -q convert "$work/design.txt" "$work/back.gds" || fail "gdsprog convert design.txt back.gds exited with $?"
cmp -s "$design" "$work/back.gds" || fail "the design did not come back byte for byte"

if [ "$failures" -gt 0 ]; then
  echo "check-deb: $failures check(s) failed"
  exit 1
fi
echo "check-deb: $deb: lintian clean, metainfo valid, $count files in place, gdsprog $version converts"
