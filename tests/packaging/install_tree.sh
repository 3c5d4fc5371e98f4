#!/usr/bin/env bash
# `cmake --install` into a DESTDIR under a prefix of our own: exactly the program and its menu
# entry arrive, below that prefix inside DESTDIR and nowhere else, and the menu entry is valid and
# starts the installed program by its name.
#   install_tree.sh BUILD_DIR
set -u
build=$1
if ! command -v desktop-file-validate >/dev/null; then
  echo "SKIP: desktop-file-validate is missing (apt-get install desktop-file-utils)"
  exit 77
fi
source "$(dirname "$0")/common.sh" zmtx-install

prefix=$tmp/prefix
if ! DESTDIR=$tmp/dest cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  echo "FAIL: cmake --install failed"
  exit 1
fi
[[ -e $prefix ]] && fail "files went to the prefix itself instead of below DESTDIR: $(find "$prefix")"
root=$tmp/dest$prefix

# Nothing of the tests, the benchmarks, the simulated meter or the build's own tools.
got=$(cd "$root" 2>/dev/null && find . ! -type d | sort)
want=$(printf '%s\n' ./bin/zmtx-logger ./share/applications/zmtx-logger.desktop)
[[ $got == "$want" ]] || fail "installed files differ from the program and its menu entry:
$(diff <(echo "$want") <(echo "$got"))"
[[ -x $root/bin/zmtx-logger ]] || fail "bin/zmtx-logger is not executable"
# An installed program must not look for libraries in the build folder.
if command -v readelf >/dev/null && [[ -f $root/bin/zmtx-logger ]]; then
  rpath=$(readelf -d "$root/bin/zmtx-logger" | grep -E 'R(UN)?PATH')
  [[ -z $rpath ]] || fail "the installed program keeps a library path: $rpath"
fi

desktop=$root/share/applications/zmtx-logger.desktop
if [[ -f $desktop ]]; then
  # Hints and warnings count too: a menu entry should pass without remarks.
  out=$(desktop-file-validate "$desktop" 2>&1)
  status=$?
  ((status == 0)) && [[ -z $out ]] || fail "desktop-file-validate (status $status): $out"

  value() { sed -n "s/^$1=//p" "$desktop"; }
  for key in Name GenericName Comment Categories; do
    [[ -n $(value "$key") ]] || fail "the menu entry has no $key"
  done
  [[ $(value Type) == Application ]] || fail "Type is '$(value Type)', not Application"
  [[ $(value Terminal) == false ]] || fail "Terminal is '$(value Terminal)', not false"
  for word in Modbus 'energy meter'; do
    [[ ";$(value Keywords);" == *";$word;"* ]] || fail "Keywords lack '$word': $(value Keywords)"
  done
  # The menu finds the program on PATH wherever the prefix is: a bare name that bin/ holds.
  exec_name=$(value Exec | awk '{print $1}')
  [[ $exec_name != */* ]] || fail "Exec names a path: $exec_name"
  [[ -x $root/bin/$exec_name ]] || fail "Exec '$exec_name' is not the installed program"
  # An icon named by the entry must come along with it.
  icon=$(value Icon)
  if [[ -n $icon ]] && ! find "$root/share" -name "$icon.*" | grep -q .; then
    fail "Icon '$icon' is named but not installed"
  fi
fi

((failures == 0)) || exit 1
echo "installed: $(echo "$got" | tr '\n' ' ')"
