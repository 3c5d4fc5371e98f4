#!/usr/bin/env bash
# Includes run one way: platform -> formatting -> settings -> link -> log -> window. A lower
# folder that includes from a higher one fails here, with the offending lines, whether the include
# names the folder from src/ ("window/x.h") or climbs to it ("../window/x.h").
set -u
src=$(realpath "${1:-$(dirname "$0")/../src}")
layers=(platform formatting settings link log window)
status=0
for ((i = 0; i < ${#layers[@]}; i++)); do
  lower=${layers[i]}
  declare -A hits=()
  while IFS= read -r hit; do # file:line:text
    file=${hit%%:*}
    text=${hit#*:*:}
    path=${text#*\"}
    path=${path%%\"*}
    # A path that climbs is read from the including file's folder, any other from src/.
    if [[ $path == */../* || $path == ../* || $path == ./* ]]; then
      target=$(realpath -m "$(dirname "$file")/$path")
    else
      target=$src/$path
    fi
    [[ $target == "$src"/* ]] || continue
    top=${target#"$src"/}
    top=${top%%/*}
    for ((j = i + 1; j < ${#layers[@]}; j++)); do
      [[ $top == "${layers[j]}" ]] && hits[$top]+="${hit#"$src"/}"$'\n'
    done
  done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"" "$src/$lower")
  for ((j = i + 1; j < ${#layers[@]}; j++)); do
    higher=${layers[j]}
    [[ -n ${hits[$higher]:-} ]] || continue
    echo "$lower/ includes from $higher/:"
    printf '%s' "${hits[$higher]}"
    status=1
  done
  unset hits
done
exit $status
