#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Keeps the layout of src/ true: every #include "..." must point down the
# layers, AppContext is named only in src/app and never in src/app/cli (the
# command-line tool shares the editor's pieces, never its run), and SDL
# appears only in src/pc/sdl. Prints each offence and exits 1 when there is
# any. Runs as the ctest test check_layers, and first in tools/test.sh.
#
#   core, os   include nothing of ours
#   isp        -> core, os
#   cable      -> isp, core, os
#   pc         -> os
#   ui         -> pc, core, os
#   app        -> everything (src/app/cli, the command-line tool, too)
set -euo pipefail
cd "$(dirname "$0")/../src"

allowed_for() {
  case "$1" in
    core) echo "core" ;;
    os) echo "os" ;;
    isp) echo "isp core os" ;;
    cable) echo "cable isp core os" ;;
    pc) echo "pc os" ;;
    ui) echo "ui pc core os" ;;
    app) echo "app cable isp pc ui core os" ;;
    *) echo "" ;;
  esac
}

failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

while IFS= read -r -d '' file; do
  layer="${file%%/*}"
  allowed="$(allowed_for "$layer")"
  if [ -z "$allowed" ]; then
    fail "$file: not in a known layer folder"
    continue
  fi
  while IFS= read -r line; do
    number="${line%%:*}"
    target="$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")"
    target_layer="${target%%/*}"
    if [ "$target_layer" = "$target" ]; then
      fail "$file:$number: includes \"$target\" without its layer folder"
    elif ! grep -qw -- "$target_layer" <<<"$allowed"; then
      fail "$file:$number: $layer may not include $target_layer (\"$target\")"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)

  if { [ "$layer" != app ] || [[ "$file" == app/cli/* ]]; } && grep -qw AppContext "$file"; then
    fail "$file: names AppContext outside the editor's part of src/app"
  fi
  case "$file" in
    pc/sdl/*) ;;
    *)
      if grep -nE '#[[:space:]]*include[[:space:]]*[<"]SDL|\bSDL_[A-Za-z]' "$file" >/dev/null; then
        fail "$file: uses SDL outside src/pc/sdl"
      fi
      ;;
  esac
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' \) -printf '%P\0' | sort -z)

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures offence(s) against the layout of src/"
  exit 1
fi
echo "check-layers: every include of src/ follows the layers"
