#!/usr/bin/env bash
# The program runs under a file-size limit (ulimit -f): the save at the
# communication loss fills the file up to the limit. The write past it must
# fail (EFBIG) instead of ending the program (SIGXFSZ); the error box comes,
# the program logs on under it, and once the limit is lifted the rows that did
# not fit are written by the next save: the file holds every reading served,
# each once. See failed_save_box.sh for the rest.
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/failed_save_box.sh"
app=$1

e2e_begin file_size_limit 300
e2e_require prlimit
# 8 KiB: room for the header and some 40 of the 80 and more readings the first
# save holds. Only the program runs under the limit.
limited=$E2E_TMP/limited_app
cat >"$limited" <<SH
#!/usr/bin/env bash
ulimit -S -f 8 || exit 99
exec "$app" "\$@"
SH
chmod +x "$limited"

block_saving() { :; }
unblock_saving() {
  prlimit --pid "$APP_PID" --fsize=unlimited || e2e_fail "cannot lift the file-size limit"
}

failed_save_box_scenario "$limited"
grep -q "File size limit" "$E2E_TMP/app.out" && e2e_fail "the program met SIGXFSZ"
echo "PASS: the write past the size limit failed without ending the program; $(($(wc -l <"$MEAS_FILE") - 2)) rows, each once"
