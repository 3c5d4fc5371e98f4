#!/usr/bin/env bash
# Includes run one way: platform -> formatting -> settings -> link -> log -> window. A lower
# folder that includes from a higher one fails here, with the offending lines.
set -u
src=${1:-$(dirname "$0")/../src}
layers=(platform formatting settings link log window)
status=0
for ((i = 0; i < ${#layers[@]}; i++)); do
  lower=${layers[i]}
  for ((j = i + 1; j < ${#layers[@]}; j++)); do
    higher=${layers[j]}
    if hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$higher/" "$src/$lower"); then
      echo "$lower/ includes from $higher/:"
      echo "$hits"
      status=1
    fi
  done
done
exit $status
