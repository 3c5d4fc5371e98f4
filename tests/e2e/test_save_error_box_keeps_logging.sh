#!/usr/bin/env bash
# A save that cannot open its file (a plain file stands where the meter's
# folder goes) shows its error box; while the box waits for the user the
# program goes on logging: see failed_save_box.sh.
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/failed_save_box.sh"
app=$1

e2e_begin save_error_box_keeps_logging 300
block_saving() {
  mkdir -p "$(dirname "$1")"
  echo "not a folder" >"$1"
}
unblock_saving() { rm -f "$1"; }

failed_save_box_scenario "$app"
echo "PASS: the program logged on under the error box; $(($(wc -l <"$MEAS_FILE") - 2)) rows, each once"
