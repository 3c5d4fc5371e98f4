#!/usr/bin/env bash
# The measurement-file checker of the scenarios: passes a right file and names
# the difference in wrong ones. Ignores the program path in $1.
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
exec python3 "$(dirname "$0")/check_file_test.py" -v
