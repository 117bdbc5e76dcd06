#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# cmake --install into a scratch prefix: every file in its place, the
# desktop entry valid for desktop-file-validate and pointing at what was
# installed, the MIME type well formed and taken by the MIME database for
# design files in any letter case, the icons of their sizes, the man pages
# free of groff warnings.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build="$1"
source_dir="$2"

for tool in desktop-file-validate xmllint update-mime-database groff od; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (tools/install-deps.sh installs it)"
    exit 77
  fi
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

prefix="$(mktemp -d "${TMPDIR:-/tmp}/gds-install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  rm -f "$prefix.log"
  echo "FAIL: cmake --install"
  exit 1
fi
rm -f "$prefix.log"

desktop="$prefix/share/applications/gdsedit.desktop"
mime="$prefix/share/mime/packages/gdsedit.xml"
mapfile -t expected < <(bash "$source_dir/tests/install/installed_files.sh" "$source_dir")
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "$file was not installed"
done
[ -x "$prefix/bin/gdsedit" ] || fail "bin/gdsedit is not executable"

# The desktop entry.
if ! out="$(desktop-file-validate "$desktop" 2>&1)" || [ -n "$out" ]; then
  fail "desktop-file-validate: $out"
fi
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = "gdsedit %f" ] || fail "Exec is \"$(entry Exec)\", not the installed gdsedit with one file"
[ "$(entry Icon)" = gdsedit ] || fail "Icon is \"$(entry Icon)\", not the installed icon's name"

# The MIME type: well formed, in the shared-mime-info namespace, with the
# type the desktop entry names; and the database built from it takes
# design files in any letter case.
xmllint --noout "$mime" || fail "$mime is not well-formed XML"
xpath() { xmllint --xpath "$1" "$mime" 2>/dev/null; }
ns='http://www.freedesktop.org/standards/shared-mime-info'
type="$(xpath "string(/*[local-name()='mime-info' and namespace-uri()='$ns']/*[local-name()='mime-type']/@type)")"
[ -n "$type" ] || fail "no mime-type in the shared-mime-info namespace"
[ "$(entry MimeType)" = "$type;" ] || fail "the desktop entry's MimeType \"$(entry MimeType)\" is not \"$type;\""
[ "$(xpath "count(//*[local-name()='glob'])")" = 1 ] || fail "not exactly one glob"
if ! out="$(XDG_DATA_DIRS="$prefix/share" update-mime-database "$prefix/share/mime" 2>&1)" || [ -n "$out" ]; then
  fail "update-mime-database: $out"
fi
globs="$prefix/share/mime/globs2"
grep -q "^[0-9]*:$type:\*\.gds$" "$globs" 2>/dev/null || fail "the MIME database has no *.gds glob for $type"
grep -q ":cs" "$globs" 2>/dev/null && fail "a glob is case-sensitive: *.GDS would not match"

# The AppStream metainfo, where its validator is installed.
metainfo="$prefix/share/metainfo/org.example.gdsedit.metainfo.xml"
if command -v appstreamcli >/dev/null; then
  out="$(appstreamcli validate --no-net "$metainfo" 2>&1)" || fail "appstreamcli validate: $out"
fi
# A search for either program's name finds the editor, in the menus and in
# software centres.
for name in gdsedit gdsprog; do
  [[ ";$(entry Keywords)" == *";$name;"* ]] || fail "the desktop entry's Keywords \"$(entry Keywords)\" lack $name"
  grep -q "<keyword>$name</keyword>" "$metainfo" || fail "the metainfo has no keyword $name"
done

# Icons: PNG of the size their folder says, and well-formed SVG.
for size in 48 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/gdsedit.png"
  [ -f "$png" ] || continue
  # IHDR: width and height, big-endian, at bytes 16..23.
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  if [ "$width" != "$size" ] || [ "$height" != "$size" ]; then fail "$png is ${width}x${height}"; fi
done
xmllint --noout "$prefix/share/icons/hicolor/scalable/apps/gdsedit.svg" || fail "the SVG icon is not well-formed"

# Man pages.
for page in "$prefix"/share/man/man1/*.1; do
  if ! out="$(groff -man -ww -z -K utf8 "$page" 2>&1)" || [ -n "$out" ]; then
    fail "groff on $(basename "$page"): $out"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installed and checked: ${#expected[@]} files"
