#!/usr/bin/env bash
# The layer check on small trees: every way of reaching a higher folder fails it, includes that
# point down or stay in their folder pass.
set -u
check=$(dirname "$0")/include_layers.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

# tree FILE INCLUDE: a src/ tree whose FILE includes INCLUDE; every layer holds a header x.h.
tree() {
  rm -rf "$tmp/src"
  for d in platform platform/gui formatting settings link log window window/gui; do
    mkdir -p "$tmp/src/$d"
    : >"$tmp/src/$d/x.h"
  done
  printf '#include "%s"\n' "$2" >"$tmp/src/$1"
}

# expect STATUS FILE INCLUDE
expect() {
  tree "$2" "$3"
  out=$(bash "$check" "$tmp/src" 2>&1)
  status=$?
  if ((status != $1)); then
    echo "FAIL: $2 including \"$3\": status $status, expected $1"
    echo "$out"
    failures=$((failures + 1))
  elif ((status != 0)) && ! grep -qF "$2" <<<"$out"; then
    echo "FAIL: $2 including \"$3\" failed without naming the file: $out"
    failures=$((failures + 1))
  fi
}

expect 1 link/a.cpp window/x.h
expect 1 link/a.cpp ../window/x.h
expect 1 link/a.cpp ./../window/x.h
expect 1 link/a.cpp ../log/../window/gui/x.h
expect 1 platform/gui/a.cpp ../../link/x.h
expect 1 settings/a.cpp ../log/x.h
expect 0 link/a.cpp platform/x.h
expect 0 link/a.cpp ../platform/x.h
expect 0 window/gui/a.cpp ../../link/x.h
expect 0 window/gui/a.cpp ../x.h
expect 0 platform/gui/a.cpp ../x.h
expect 0 log/a.cpp x.h

((failures == 0)) && echo "PASS: include layer check"
exit $((failures > 0))
