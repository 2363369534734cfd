#!/usr/bin/env bash
# A tree with its build folder, moved and then copied elsewhere: the
# commands' configure step (scripts/common.sh) configures the build folder
# afresh in its new place instead of stopping at CMake's complaint, and
# leaves a build folder that is where it was made alone.
#   MovedTreeTest.sh <scripts/common.sh>
set -uo pipefail
common="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/jov-moved-tree.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# A tree as the commands expect it: scripts/common.sh beside a project.
mkdir -p "$work/first/scripts"
cp "$common" "$work/first/scripts/common.sh"
cat >"$work/first/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(MovedTree NONE)
CMAKE

# Configures the tree at $1 as run.sh and test.sh do; its standard error
# into $work/err.
configure_in() {
  (unset JOV_BUILD_DIR; source "$1/scripts/common.sh" && configure) >"$work/out" 2>"$work/err"
}
cache_dir() { sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$1/build/CMakeCache.txt"; }

configure_in "$work/first" || fail "the first configure: $(cat "$work/err")"
grep -q "^note:" "$work/err" && fail "a note where nothing moved: $(cat "$work/err")"

mv "$work/first" "$work/moved"
if configure_in "$work/moved"; then
  [ "$(cache_dir "$work/moved")" = "$work/moved/build" ] || fail "the moved build folder names $(cache_dir "$work/moved")"
  grep -q "^note: .*configured in $work/first/build" "$work/err" || fail "no note of the move: $(cat "$work/err")"
else
  fail "the moved tree did not configure: $(cat "$work/err")"
fi

cp -a "$work/moved" "$work/copy"
configure_in "$work/copy" || fail "the copied tree did not configure: $(cat "$work/err")"
[ "$(cache_dir "$work/copy")" = "$work/copy/build" ] || fail "the copy's build folder names $(cache_dir "$work/copy")"
[ "$(cache_dir "$work/moved")" = "$work/moved/build" ] || fail "the original was touched by its copy's configure"

# Through a link to the tree, the folder is the same: nothing to do.
ln -s "$work/copy" "$work/link"
configure_in "$work/link" || fail "configuring through a link: $(cat "$work/err")"
grep -q "^note:" "$work/err" && fail "a note through a link to the same tree: $(cat "$work/err")"

[ "$failures" = 0 ] && echo "moved and copied trees configure in their new place"
exit $((failures > 0))
