#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every source file we write names its licence in its first
# lines, as `SPDX-License-Identifier: GPL-3.0-or-later` in the comment
# syntax of its kind; with --add, inserts the line where it is missing.
# The AppStream metainfo is the one exception: metadata is FSFAP, the
# permissive licence AppStream asks for, so that catalogues may gather it.
#
#   tools/check-spdx.sh [--add] [FILE...]
#
# Without FILEs it looks at the repository's files (tracked, and new ones
# not ignored). Data (reference images, JSON, design files, fuzz corpora,
# notices and documentation) holds no such line and is not looked at.
# Exit code 0 when every file has its line (or --add gave it one), 1 when
# some have none (each named), 2 for bad usage.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly PROGRAM_TAG="SPDX-License-Identifier: GPL-3.0-or-later"
readonly METADATA_TAG="SPDX-License-Identifier: FSFAP"
readonly HEAD_LINES=5  # "its first lines": a #! line, a doctype or an XML declaration may come first

add=0
if [ "${1:-}" = "--add" ]; then
  add=1
  shift
fi
case "${1:-}" in -*) echo "usage: tools/check-spdx.sh [--add] [FILE...]" >&2; exit 2 ;; esac

# The licence line FILE must hold.
tag_for() {
  case "$1" in
    *.metainfo.xml) echo "$METADATA_TAG" ;;
    *) echo "$PROGRAM_TAG" ;;
  esac
}

# The comment that holds TAG for FILE, by its kind; nothing for data.
comment_for() {
  local path="$1" base="${1##*/}" TAG="$2"
  base="${base%.in}"  # a template is commented as what it becomes
  case "$path" in
    */golden/* | */corpus/* | debian/changelog | debian/copyright | debian/source/*) return ;;
  esac
  case "$base" in
    *.cpp | *.cc | *.c | *.h | *.hpp | *.js | *.mjs) echo "// $TAG" ;;
    *.css) echo "/* $TAG */" ;;
    *.html | *.xml) echo "<!-- $TAG -->" ;;
    *.1 | *.[1-8]) echo ".\\\" $TAG" ;;
    *.py | *.sh | *.cmake | CMakeLists.txt | *.desktop | *.rules | *.supp | *.steps | *.lintian-overrides | rules)
      echo "# $TAG"
      ;;
    *.*) ;;
    *)
      # A script without an extension (.ci/run): shell or Python by its #! line.
      if head -c 2 -- "$path" 2>/dev/null | grep -q '^#!'; then echo "# $TAG"; fi
      ;;
  esac
}

# Where the line goes: after a #! line, a `'\"` line for man's preprocessors,
# an XML declaration or an HTML doctype, which must stay first; else first.
insert_after() {
  local first
  first="$(head -n 1 -- "$1")"
  case "$first" in
    '#!'* | "'\\\""* | '<?xml'* | '<!DOCTYPE'* | '<!doctype'*) echo 1 ;;
    *) echo 0 ;;
  esac
}

if [ $# -gt 0 ]; then
  files=("$@")
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard | sort -u)
else
  mapfile -t files < <(find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||' | sort)
fi

missing=0
added=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  tag="$(tag_for "$f")"
  line="$(comment_for "$f" "$tag")"
  [ -n "$line" ] || continue
  head -n "$HEAD_LINES" -- "$f" | grep -qF "$tag" && continue
  if [ "$add" -eq 1 ]; then
    after="$(insert_after "$f")"
    tmp="$(mktemp "$f.spdx.XXXXXX")"
    { head -n "$after" -- "$f"; printf '%s\n' "$line"; tail -n +"$((after + 1))" -- "$f"; } >"$tmp"
    chmod --reference="$f" "$tmp"
    mv -- "$tmp" "$f"
    added=$((added + 1))
  else
    echo "$f: no \"$tag\" in its first $HEAD_LINES lines (tools/check-spdx.sh --add $f)"
    missing=$((missing + 1))
  fi
done

if [ "$add" -eq 1 ]; then
  echo "check-spdx: added the line to $added files"
elif [ "$missing" -gt 0 ]; then
  echo "check-spdx: $missing files without their licence line" >&2
  exit 1
fi
