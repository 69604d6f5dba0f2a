#!/usr/bin/env bash
# The programs that script tests start (the Hub under Xvfb, the local account service)
# write any sanitizer report into a folder of files, as nobody reads their output; this
# last test fails, showing them, when that folder holds any.
#   no-reports.sh <reports folder>
reports=$1
shopt -s nullglob
found=("$reports"/*)
[ ${#found[@]} -eq 0 ] && { echo "no sanitizer reports from the programs the scripts started"; exit 0; }
for report in "${found[@]}"; do
    echo "==== $report"
    cat "$report"
done
exit 1
