#!/usr/bin/env bash
# A second configure of the tree writes none of the files that its build
# reads: a file written anew, even with the same text, rebuilds what it
# feeds (the shared library's own source relinked libVela2.so, and every
# program linked to it, at every ./scripts/build and ./scripts/track).
# Configures a new tree, ages every file in it, configures it again and names
# each of ninja's inputs that the second configure wrote.
#   ReconfigureTest.sh <checkout> <empty folder> <C compiler> <C++ compiler>
set -euo pipefail
source_dir="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
tree="$work/tree"
configure() {
  if ! cmake -S "$source_dir" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER="$3" -DCMAKE_CXX_COMPILER="$4" >"$work/configure.log" 2>&1; then
    cat "$work/configure.log" >&2
    echo "ReconfigureTest: the tree did not configure" >&2
    exit 1
  fi
}
configure "$@"
touch -d @1000000000 "$work/aged"
find "$tree" -type f -exec touch -d @1000000000 {} +
configure "$@"
ninja -C "$tree" -t inputs all | sort -u >"$work/inputs"
[ -s "$work/inputs" ] || { echo "ReconfigureTest: ninja lists no inputs" >&2; exit 1; }
find "$tree" -type f -newer "$work/aged" | sort >"$work/written"
rewritten="$(comm -12 "$work/inputs" "$work/written")"
if [ -n "$rewritten" ]; then
  echo "ReconfigureTest: a second configure wrote these inputs of the build again, which rebuilds what they feed:" >&2
  sed 's/^/  /' <<<"$rewritten" >&2
  exit 1
fi
