#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs shellcheck (following sourced files: -x) on every shell script of the
# repository: the *.sh files and those whose first line names a shell
# (.ci/run). Exit code 0 when it finds nothing, 1 when it finds something
# (printed), 77 where shellcheck is not installed (tools/install-deps.sh
# installs it).
#
#   tools/check-shell.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v shellcheck >/dev/null; then
  echo "SKIP: shellcheck is not installed (tools/install-deps.sh installs it)"
  exit 77
fi

# The repository's files: tracked and new ones not ignored, or, outside a
# git checkout (a package build's copy), all but the build's.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard | sort -u)
else
  mapfile -t files < <(find . \( -path ./build -o -path ./.git -o -path './obj-*' \) -prune -o -type f -print |
    sed 's|^\./||' | sort)
fi
scripts=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  case "$f" in
    *.sh) scripts+=("$f") ;;
    *) if head -n 1 "$f" | grep -qE '^#!(/usr)?/bin/(env )?(ba)?sh( |$)'; then scripts+=("$f"); fi ;;
  esac
done
shellcheck -x "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts, nothing found"
