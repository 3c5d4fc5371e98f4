#!/usr/bin/env bash
# `cpack -G DEB` from the build folder: one package named and versioned after the project, with a
# maintainer, a summary and a long description, Depends that name the package of every library
# the program loads, and in it the program and its menu entry under /usr, owned by root.
#   deb_package.sh BUILD_DIR PROJECT_VERSION
set -u
build=$1
version=$2
for tool in dpkg-deb dpkg-shlibdeps file readelf ldd; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (scripts/deps.sh test installs dpkg-dev, file and binutils)"
    exit 77
  fi
done
source "$(dirname "$0")/common.sh" zmtx-deb

if ! (cd "$build" && cpack -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack -G DEB failed"
  exit 1
fi
arch=$(dpkg --print-architecture)
name=zmtx-logger_${version}_$arch.deb
debs=$(cd "$tmp/out" && ls -- *.deb 2>/dev/null)
if [[ $debs != "$name" ]]; then
  echo "FAIL: expected the one package $name, cpack made: ${debs:-nothing}"
  exit 1
fi
deb=$tmp/out/$name

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == zmtx-logger ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', the project's is $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)'"
name_address='^[^<]*[^ <] <[^ >@]+@[^ >]+>$'
[[ $(field Maintainer) =~ $name_address ]] ||
  fail "Maintainer is not 'Name <address>': '$(field Maintainer)'"
# A summary line, then the long description on the lines below it.
summary=$(field Description | head -n1)
long=$(field Description | tail -n +2 | tr -d ' \n')
[[ -n $summary && ${#summary} -le 80 ]] || fail "the summary is empty or over 80 characters: '$summary'"
[[ -n $long ]] || fail "the package has no long description"

# Exactly the program and its menu entry; folders may come along.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort >"$tmp/contents"
want=$(printf '%s\n' '-rw-r--r-- root/root ./usr/share/applications/zmtx-logger.desktop' \
  '-rwxr-xr-x root/root ./usr/bin/zmtx-logger' | sort)
[[ $(cat "$tmp/contents") == "$want" ]] ||
  fail "package contents differ:
$(diff <(echo "$want") "$tmp/contents")"

# Every library the packaged program needs must come from a package that Depends names.
depends=$(field Depends)
dpkg-deb -x "$deb" "$tmp/root"
bin=$tmp/root/usr/bin/zmtx-logger
ldd "$bin" >"$tmp/ldd" || fail "ldd cannot read the packaged program"
declare -A path_of=()
for soname in $(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  path_of[$soname]=$(awk -v s="$soname" '$1 == s && $2 == "=>" {print $3}' "$tmp/ldd")
  [[ ${path_of[$soname]} == /* ]] || fail "$soname does not resolve on this machine"
done
# dpkg records some libraries under /lib, some under /usr/lib; ldd may show either. One query
# for all of them: each look-up reads the whole package database.
candidates=()
for path in "${path_of[@]}"; do candidates+=("$path" "${path#/usr}" "/usr$path"); done
dpkg -S "${candidates[@]}" 2>/dev/null >"$tmp/owners"
declare -A packages=()
for soname in "${!path_of[@]}"; do
  path=${path_of[$soname]}
  owner=$(awk -v a="$path" -v b="${path#/usr}" -v c="/usr$path" -F': ' \
    '$2 == a || $2 == b || $2 == c {sub(/:.*/, "", $1); print $1; exit}' "$tmp/owners")
  if [[ -n $owner ]]; then packages[$owner]=1; else fail "no package owns $path ($soname)"; fi
done
((${#packages[@]} > 0)) || fail "found no libraries that the program needs"
for p in "${!packages[@]}"; do
  [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || fail "Depends lacks $p: $depends"
done

((failures == 0)) || exit 1
echo "$name: Depends: $depends"
