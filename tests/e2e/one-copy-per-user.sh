#!/usr/bin/env bash
# One running copy per user, not per machine: a second user (another HOME) runs a Hub of
# their own beside the first, while a second start of the same user steps aside at once.
#   one-copy-per-user.sh <GlazeHub>
set -u
app=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

e2e_start_display

start_as() {
    HOME=$e2e_work/$1 XDG_CONFIG_HOME=$e2e_work/$1/.config TMPDIR=$e2e_work/$1/tmp "$app" >"$e2e_work/$1-$2.out" 2>&1 &
    e2e_pids+=($!)
    last_pid=$!
}

mkdir -p "$e2e_work/anna/tmp" "$e2e_work/ben/tmp"

step "two users each start a Hub"
start_as anna first; anna=$last_pid
timeout 20 xdotool search --sync --name "^Glaze Hub$" >/dev/null || fail "the first user's Hub did not appear"
start_as ben first; ben=$last_pid
e2e_wait_for 20 '[ "$(xdotool search --onlyvisible --name "^Glaze Hub$" | wc -l)" -ge 2 ]' || fail "the second user's Hub did not open a window"
kill -0 "$anna" 2>/dev/null || fail "the first user's Hub ended"
kill -0 "$ben" 2>/dev/null || fail "the second user's Hub ended: the lock is still one per machine"

step "the same user again: steps aside"
start_as anna second
e2e_wait_for 15 '! kill -0 '"$last_pid"' 2>/dev/null' || fail "a second copy of the same user kept running"
kill -0 "$anna" 2>/dev/null || fail "the running copy ended"
[ "$(xdotool search --onlyvisible --name "^Glaze Hub$" | wc -l)" -eq 2 ] || fail "a third window appeared"

echo "ok"
