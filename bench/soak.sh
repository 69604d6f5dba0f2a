#!/usr/bin/env bash
# The real Hub used for ten minutes or more against the local account service, the way a
# restless user would: install the demo product again and again (the demo installer, then
# its kept copy), open and close the uninstall overlay, check for updates, go through every
# page. Resident memory, open file handles and threads are read at the start, at minute 2,
# half way and at the end, each after the window has settled; from minute 2 on none should
# grow, beyond 2 MB of memory.
#   soak.sh <GlazeHub> <glaze-account-service> <work folder> [seconds]
# Called by scripts/bench.sh --soak, which builds both programs first.
set -euo pipefail
app=$1 service=$2 work=$3 seconds=${4:-600}
repo=$(cd "$(dirname "$0")/.." && pwd)

fail() { echo "soak: $*" >&2; exit 1; }

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

# A user of its own, with the voice model in place: a stand-in of a few bytes that the Hub
# takes for the model because its configured digest says so, so no install reaches out.
export HOME=$work/soak-user XDG_CONFIG_HOME=$work/soak-user/.config XDG_CACHE_HOME=$work/soak-user/.cache TMPDIR=$work/soak-user/tmp
export GV_HUB_REGISTRY=$XDG_CONFIG_HOME/VocalGlaze/registry.json GV_DEMO_INSTALL_SECONDS=1
model_text='a stand-in for the voice model'
export GV_HUB_VOICE_MODEL="http://127.0.0.1:9/ggml-base.en.bin $(printf '%s' "$model_text" | sha256sum | cut -d' ' -f1) ${#model_text}"
mkdir -p "$TMPDIR" "$HOME/Documents/VocalGlaze/models" "$XDG_CONFIG_HOME/VocalGlaze"
printf '%s' "$model_text" > "$HOME/Documents/VocalGlaze/models/ggml-base.en.bin"
unset GV_HUB_SHOT GV_HUB_BENCH_STATE http_proxy HTTP_PROXY all_proxy ALL_PROXY
log=$XDG_CONFIG_HOME/VocalGlaze/hub.log

"$service" --port 0 --port-file "$work/soak-port" --data "$repo/tools/account-service/demo-account.json" \
    --files "$repo/tools/account-service/demo-installer" --log "$work/soak-service.log" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/soak-port" ] && break; sleep 0.05; done
[ -s "$work/soak-port" ] || fail "the account service did not start"
export GV_HUB_API=http://127.0.0.1:$(cat "$work/soak-port")
session=$(curl -sS --noproxy '*' -H 'Content-Type: application/json' -d '{"email": "demo@glaze.test", "order": "#1001"}' \
              "$GV_HUB_API/v1/account/login" | python3 -c 'import json, sys; print(json.load(sys.stdin)["session"])')
printf '{"email": "demo@glaze.test", "session": "%s", "service": "%s"}\n' "$session" "$GV_HUB_API" > "$XDG_CONFIG_HOME/VocalGlaze/hub.json"

for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=:$n
    for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break 2; sleep 0.1; done
done
xdotool getmouselocation >/dev/null 2>&1 || fail "no X display could be started"

"$app" >/dev/null 2>&1 &
hub=$!
pids+=("$hub")
window=$(timeout 20 xdotool search --sync --name "^Glaze Hub$" | head -n 1)
[ -n "$window" ] || fail "the Hub's window did not appear"
eval "$(xdotool getwindowgeometry --shell "$window")"
hub_x=$X hub_y=$Y
sleep 3

click() { xdotool mousemove --sync $((hub_x + $1)) $((hub_y + $2)) click 1 mousemove 0 0; sleep "${3:-1}"; }
key() { xdotool key "$1"; sleep 1; }
installs_done() { grep -c "install vocalglaze done" "$log" 2>/dev/null || true; }
# True when the point shows one of the light lilac primary buttons.
button_at() {
    import -display "$DISPLAY" -window root "$work/soak-shot.png" 2>/dev/null || return 1
    local rgb
    rgb=$(convert "$work/soak-shot.png" -format "%[fx:int(255*p{$((hub_x + $1)),$((hub_y + $2))}.r)],%[fx:int(255*p{$((hub_x + $1)),$((hub_y + $2))}.b)]" info:)
    [ "${rgb%%,*}" -gt 180 ] && [ "${rgb##*,}" -gt 200 ]
}

# One round of everything, about twenty seconds.
round() {
    local before
    before=$(installs_done)
    click 118 121                    # Home
    click 800 317                    # Install, then Reinstall
    for _ in $(seq 120); do [ "$(installs_done)" -gt "$before" ] && break; sleep 0.5; done
    [ "$(installs_done)" -gt "$before" ] || fail "an install did not finish: $(tail -n 2 "$log")"
    click 118 167                    # My products
    click 486 430                    # the first card's Uninstall link: the overlay asks first
    button_at 370 432 || fail "the uninstall overlay did not open"
    key Escape                       # and goes without doing anything
    click 118 213                    # Updates
    click 1030 72 2                  # Check again
    click 118 259                    # Help
    click 118 675                    # Account
    click 118 121 2                  # Home, to settle
}

samples=()
sample() {
    kill -0 "$hub" 2>/dev/null || fail "the Hub ended during the soak"
    local rss handles threads
    rss=$(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$hub/status")
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$hub/status")
    handles=$(find "/proc/$hub/fd" -mindepth 1 -maxdepth 1 | wc -l)
    samples+=("$1 $((SECONDS - started)) $rss $handles $threads")
}

started=$SECONDS
round
sample start
rounds=1
while [ $((SECONDS - started)) -lt 120 ]; do round; rounds=$((rounds + 1)); done
sample minute-2
while [ $((SECONDS - started)) -lt $((120 + (seconds - 120) / 2)) ]; do round; rounds=$((rounds + 1)); done
sample half-way
while [ $((SECONDS - started)) -lt "$seconds" ]; do round; rounds=$((rounds + 1)); done
sample end

echo
echo "soak: $rounds rounds in $((SECONDS - started)) s, $(installs_done) installs, $(grep -cE "GET /v1/account/licenses (200|304)" "$work/soak-service.log") catalogue requests"
printf '%-10s | %6s | %13s | %12s | %7s\n' "when" "at (s)" "resident (MB)" "file handles" "threads"
printf '%s\n' "-----------|--------|---------------|--------------|--------"
for s in "${samples[@]}"; do
    read -r label at rss handles threads <<< "$s"
    printf '%-10s | %6s | %13s | %12s | %7s\n' "${label//-/ }" "$at" "$rss" "$handles" "$threads"
done

read -r _ _ rss2 handles2 threads2 <<< "${samples[1]}"
read -r _ _ rssEnd handlesEnd threadsEnd <<< "${samples[3]}"
grown=$(awk -v a="$rssEnd" -v b="$rss2" 'BEGIN { printf "%.1f", a - b }')
verdict() { [ "$1" = yes ] && echo yes || echo NO; }
echo
echo "from minute 2 to the end: resident memory $grown MB (goal <= 2 MB: $(verdict "$(awk -v g="$grown" 'BEGIN { print (g <= 2) ? "yes" : "no" }')")),"\
     "file handles $((handlesEnd - handles2)) (goal 0: $(verdict "$([ "$handlesEnd" -le "$handles2" ] && echo yes)")),"\
     "threads $((threadsEnd - threads2)) (goal 0: $(verdict "$([ "$threadsEnd" -le "$threads2" ] && echo yes)"))"
