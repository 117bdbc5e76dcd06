#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The release's version in every place that names it.
#
#   release_test.sh versions SOURCE_DIR  CMake's project version, the newest
#                                        debian/changelog entry, the newest
#                                        metainfo release and NEWS.md's first
#                                        section agree
#   release_test.sh script SOURCE_DIR    tools/release.sh, on a scratch copy
#                                        of those files: refuses a dirty tree,
#                                        a malformed or an earlier version;
#                                        moves all four places together
set -uo pipefail
# The scratch copy is a repository of its own, whatever the caller's git
# settings point at (a package build points GIT_DIR nowhere).
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_CEILING_DIRECTORIES
mode="$1"
source_dir="$2"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Sets found to CMake's version; a failure for each place that differs.
versions() {
  local dir="$1" cmake changelog metainfo news
  cmake="$(sed -n 's/^project(gdsedit VERSION \([0-9.]*\) .*/\1/p' "$dir/CMakeLists.txt")"
  changelog="$(sed -n '1s/^gdsedit (\([^)]*\)).*/\1/p' "$dir/debian/changelog")"
  metainfo="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$dir/contrib/desktop/gdsedit.metainfo.xml" | head -n 1)"
  news="$(sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' "$dir/NEWS.md" | head -n 1)"
  [ -n "$cmake" ] || fail "CMakeLists.txt has no project(gdsedit VERSION ...)"
  [ "$changelog" = "$cmake" ] || fail "debian/changelog's newest entry is \"$changelog\", CMake's version \"$cmake\""
  [ "$metainfo" = "$cmake" ] || fail "the metainfo's newest release is \"$metainfo\", CMake's version \"$cmake\""
  [ "$news" = "$cmake" ] || fail "NEWS.md's first section is \"$news\", CMake's version \"$cmake\""
  found="$cmake"
}

case "$mode" in
  versions)
    versions "$source_dir"
    [ "$failures" -eq 0 ] && echo "every place says $found"
    ;;
  script)
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/gds-release.XXXXXX")"
    trap 'rm -rf "$scratch"' EXIT
    for f in CMakeLists.txt NEWS.md debian/changelog debian/control contrib/desktop/gdsedit.metainfo.xml \
      tools/release.sh tests/install/release_test.sh; do
      mkdir -p "$scratch/$(dirname "$f")"
      cp "$source_dir/$f" "$scratch/$f"
    done
    cd "$scratch" || exit 1
    git init -q . && git add -A && git -c user.name=t -c user.email=t@t commit -qm base || exit 1
    versions .
    old="$found"
    major="${old%%.*}"
    next="$((major + 1)).0.0"

    for bad in 2 1.2 v1.2.3 1.2.3-rc1 "$old" 0.0.1; do
      out="$(tools/release.sh --skip-tests "$bad" 2>&1)" && fail "release.sh took \"$bad\": $out"
    done
    echo "# a local edit" >>NEWS.md
    out="$(tools/release.sh --skip-tests "$next" 2>&1)" && fail "release.sh ran on a dirty tree: $out"
    grep -q "not clean" <<<"$out" || fail "release.sh's refusal of a dirty tree says \"$out\""
    git checkout -q NEWS.md
    [ -z "$(git status --porcelain)" ] || fail "a refused release changed the tree: $(git status --short)"

    out="$(tools/release.sh --skip-tests "$next" 2>&1)" || fail "release.sh $next failed: $out"
    versions .
    [ "$found" = "$next" ] || fail "after release.sh $next CMake says $found"
    dpkg-parsechangelog -l debian/changelog -S Version >/dev/null 2>&1 ||
      fail "dpkg-parsechangelog cannot read the new debian/changelog"
    [ "$(dpkg-parsechangelog -l debian/changelog -S Version 2>/dev/null)" = "$next" ] ||
      fail "dpkg-parsechangelog reads another version than $next"
    grep -q "^gdsedit ($old)" debian/changelog || fail "the entry of $old is gone from debian/changelog"
    grep -q "<release version=\"$old\"" contrib/desktop/gdsedit.metainfo.xml || fail "the metainfo lost release $old"
    grep -q "^## $old " NEWS.md || fail "NEWS.md lost the section of $old"
    if command -v appstreamcli >/dev/null; then
      appstreamcli validate --no-net contrib/desktop/gdsedit.metainfo.xml >/dev/null 2>&1 ||
        fail "the metainfo no longer validates: $(appstreamcli validate --no-net contrib/desktop/gdsedit.metainfo.xml 2>&1)"
    fi
    ;;
  *)
    echo "usage: release_test.sh versions|script SOURCE_DIR" >&2
    exit 2
    ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
exit 0
