# Sourced by the packaging checks once $build names the build folder: the program must be built,
# and the install manifest must be ours to rewrite. Then a temporary folder $tmp (prefix $1),
# removed at exit, and fail(), which counts failures in $failures.
if [[ ! -x $build/zmtx-logger ]]; then
  echo "FAIL: $build/zmtx-logger is not built"
  exit 1
fi
# Every install from the build folder rewrites its install_manifest.txt; one that a
# `sudo cmake --install build` left behind belongs to root.
manifest=$build/install_manifest.txt
if [[ -e $manifest && ! -w $manifest ]]; then
  echo "SKIP: $manifest is not writable (left by an install as another user); remove it or make it yours"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
