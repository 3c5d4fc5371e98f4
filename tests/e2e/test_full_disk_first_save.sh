#!/usr/bin/env bash
# The first save of a run finds the disk full: the file it creates cannot
# take even its header. Once space comes back, the rows of later saves must
# still come under the two header lines, never at the top of a file without
# them; see failed_save_box.sh for the rest. The home is a 64 KiB file system,
# filled up before the program starts.
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/failed_save_box.sh"
app=$1

e2e_begin full_disk_first_save 300
mount -t tmpfs -o size=64k,mode=0700 zmtx-e2e "$HOME" 2>/dev/null ||
  e2e_skip "cannot mount a small file system (needs root)"
# Lazily: a process that still holds a file there must not keep the folder
# from being removed. A failed run keeps a copy of what the home held.
unmount_home() {
  [[ $E2E_FAILED -ne 0 ]] && cp -a "$HOME" "$E2E_TMP/home.kept" 2>/dev/null
  umount -l "$HOME"
}
trap 'rc=$?; unmount_home; (exit $rc); e2e_cleanup' EXIT

block_saving() {
  mkdir -p "$1"
  # dd stops at the first write the full file system refuses.
  dd if=/dev/zero of="$HOME/filler" bs=1k 2>/dev/null
  (($(df --output=avail -k "$HOME" | tail -n1) == 0)) || e2e_fail "the home is not full: $(df -k "$HOME")"
}
unblock_saving() { rm -f "$HOME/filler"; }

failed_save_box_scenario "$app"
echo "PASS: after the full disk the file begins with its header; $(($(wc -l <"$MEAS_FILE") - 2)) rows, each once"
