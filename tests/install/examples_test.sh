#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The example designs (examples/): one per chip size, each design file what
# gdsprog makes of the text form beside it, byte for byte, so that the two
# never drift apart.
#
#   examples_test.sh GDSPROG SOURCE_DIR
set -uo pipefail
gdsprog="$1"
examples="$2/examples"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

work="$(mktemp -d "${TMPDIR:-/tmp}/gds-examples.XXXXXX")"
trap 'rm -rf "$work"' EXIT
devices=()
for text in "$examples"/*.txt; do
  [ -e "$text" ] || continue
  design="${text%.txt}.GDS"
  name="$(basename "$design")"
  if ! "$gdsprog" -q convert "$text" "$work/$name"; then
    fail "gdsprog convert $text exited with $?"
    continue
  fi
  cmp -s "$work/$name" "$design" ||
    fail "$design is not what gdsprog makes of $(basename "$text"): gdsprog convert $text $design makes it again"
  devices+=("$(sed -n 's/^device //p' "$text")")
done
for design in "$examples"/*.GDS; do
  [ -e "${design%.GDS}.txt" ] || fail "$design has no text form beside it"
done
sizes="$(printf '%s\n' "${devices[@]}" | sort | tr '\n' ' ')"
[ "$sizes" = "ispGDS14 ispGDS18 ispGDS22 " ] || fail "the examples are for \"$sizes\", not one for each chip size"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "examples: ${#devices[@]} designs, each what gdsprog makes of its text form"
