#!/usr/bin/env bash
# Speed and footprint of a release build, each figure beside its goal. Builds into
# build-release/, then measures: painting every screen, long catalogues, the install
# worker's download against curl and its SHA-256 check against openssl (bench/hub_bench),
# and, with the real program under Xvfb, start-up to the first painted frame, resident
# memory and CPU while signed in and idle on Home, CPU while the install panel animates
# and while the result overlay shows, and the Windows build's idle CPU and installer
# signer check under Wine (HUB_SKIP_WINDOWS=1 leaves those out). Timings are medians of
# repeated runs; comparisons are ratios taken in turns within this run, since absolute
# times drift.
#
#   scripts/bench.sh [--quick]     --quick: fewer frames and rounds, for trying it out
#   scripts/bench.sh --soak [SECONDS]
#                                  the real program used for ten minutes (or SECONDS) against
#                                  the local account service: memory, handles and threads
#                                  over time (bench/soak.sh), and nothing else
#   scripts/bench.sh --release-day [HUBS]
#                                  a crowd of Hubs (1000, or HUBS) on the day of a release,
#                                  with the fixed retry pauses of old and with today's policy,
#                                  against the local account service and a download host that
#                                  stumbles (bench/ReleaseDay.cpp), and nothing else
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

frames=60 rounds=5 starts=7 soak= release_day=
case "${1:-}" in
    --quick) frames=15 rounds=2 starts=3 ;;
    --soak) soak=${2:-600} ;;
    --release-day) release_day=${2:-1000} ;;
esac

fail() { echo "bench: $*" >&2; exit 1; }

scripts/bootstrap.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUB_BUILD_TESTS=OFF -DHUB_BUILD_BENCH=ON >/dev/null
if ! build_log=$(ninja -C build-release GlazeHub glaze-account-service hub_bench hub_empty_window hub_release_day 2>&1); then
    grep -v '^\[' <<< "$build_log" >&2
    fail "the release build failed"
fi

app=$repo/build-release/GlazeHub_artefacts/Release/GlazeHub
service=$repo/build-release/tools/account-service/glaze-account-service
bench=$repo/build-release/bench/hub_bench
empty_window=$repo/build-release/bench/hub_empty_window_artefacts/Release/hub_empty_window

work=$(mktemp -d "${TMPDIR:-/tmp}/glaze-bench.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if [ -n "$soak" ]; then
    bench/soak.sh "$app" "$service" "$work" "$soak"
    exit
fi

if [ -n "$release_day" ]; then
    # Thousands of threads and sockets in one process: the soft limit on open files is raised to the hard one.
    ulimit -n "$(ulimit -Hn)"
    echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; figures drift with it"
    "$repo/build-release/bench/hub_release_day" --work "$work/release-day" --hubs "$release_day"
    exit
fi

rows=$work/rows.tsv
row() { printf '%s\t%s\t%s\t%s\n' "$@" >> "$rows"; }
met() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? "yes" : "NO" }'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; figures drift with it"
started=$SECONDS

# The Windows build's download under Wine, when scripts/build-windows.sh has made it: one
# prefix for every round, its creation in the warm-up round.
windows_download=()
if [ -f "$repo/build-windows/hub_windows_download.exe" ]; then
    windows_download=(--windows-download "env -u http_proxy -u HTTP_PROXY $repo/scripts/wine-run.sh --timeout 300 --prefix $work/wine $repo/build-windows/hub_windows_download.exe")
fi

"$bench" --work "$work/bench" --rows "$rows" --frames "$frames" --rounds "$rounds" "${windows_download[@]}"
rm -rf "$work/bench"

# ---- the real program ----------------------------------------------------------------
# A user of its own: session, registry stand-in and temp folder inside the work folder.
export HOME=$work/user XDG_CONFIG_HOME=$work/user/.config XDG_CACHE_HOME=$work/user/.cache TMPDIR=$work/user/tmp
export GV_HUB_REGISTRY=$XDG_CONFIG_HOME/VocalGlaze/registry.json
unset GV_HUB_API GV_HUB_SHOT http_proxy HTTP_PROXY all_proxy ALL_PROXY
mkdir -p "$TMPDIR"

# Echoes a display number with an Xvfb of the given screen size on it.
start_display() {
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 "$1" -nolisten tcp >/dev/null 2>&1 &
        pids+=($!)
        for _ in $(seq 50); do DISPLAY=:$n xdotool getmouselocation >/dev/null 2>&1 && { display=:$n; return 0; }; sleep 0.1; done
    done
    fail "no X display could be started"
}

# Screens whose primary display makes the window 1.0 and 1.6 times the design size.
start_display 1280x800x24; display_one=$display
start_display 2560x1600x24; display_big=$display

# The Hub allows one running copy per user, locked in the user's data folder under HOME.
one_copy="is another Glaze Hub of this user running? One copy per user is allowed"

# Start-up: from just before the program is started until its first frame is painted,
# which the program reports as wall-clock microseconds when GV_HUB_BENCH_STARTUP is set.
startup_ms() {
    local before after times=() i
    for i in $(seq 0 "$starts"); do
        before=$(date +%s%6N)
        after=$(DISPLAY=$1 GV_HUB_BENCH_STARTUP=1 timeout 30 "$app" 2>/dev/null | sed -n 's/^first-frame-us //p' || true)
        [ -n "$after" ] || fail "the Hub reported no first frame on $1 ($one_copy)"
        # The first start only fills the file cache.
        [ "$i" -gt 0 ] && times+=($(( (after - before) / 1000 )))
    done
    echo "start-up on $1 (ms): ${times[*]}" >&2
    median "${times[@]}"
}

for scale in 1.0 1.6; do
    [ $scale = 1.0 ] && d=$display_one || d=$display_big
    ms=$(startup_ms "$d")
    row "start to first painted frame @$scale" "$ms ms" "<= 250 ms" "$(met "$ms" 250)"
done

# Signed in: the local account service with the demo account, and a session stored the
# way the Hub stores one after signing in.
"$service" --port 0 --port-file "$work/port" --data tools/account-service/demo-account.json \
    --files tools/account-service/demo-installer --log "$work/service.log" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || fail "the account service did not start"
GV_HUB_API=http://127.0.0.1:$(cat "$work/port")
export GV_HUB_API

session=$(curl -sS --noproxy '*' -H 'Content-Type: application/json' \
              -d '{"email": "demo@glaze.test", "order": "#1001"}' "$GV_HUB_API/v1/account/login" |
          python3 -c 'import json, sys; print(json.load(sys.stdin)["session"])')
mkdir -p "$XDG_CONFIG_HOME/VocalGlaze"
printf '{"email": "demo@glaze.test", "session": "%s", "service": "%s"}\n' "$session" "$GV_HUB_API" > "$XDG_CONFIG_HOME/VocalGlaze/hub.json"

cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
cpu_percent() { awk -v d="$1" -v hz="$(getconf CLK_TCK)" -v ns="$2" 'BEGIN { printf "%.2f", 100 * d / hz / (ns / 1e9) }'; }

# Resident memory 5 s after start, then CPU over the next 10 s, with nothing animating.
# An empty JUCE window of the same size runs beside the Hub through the same seconds:
# the framework's own floor on this platform.
idle_figures() {
    local scale=$1 hub floor t0 t1 hub0 floor0 hub_rss floor_rss hub_cpu floor_cpu catalogues
    catalogues=$(grep -cE "GET /v1/account/licenses (200|304)" "$work/service.log" 2>/dev/null || true)

    DISPLAY=$2 "$app" >/dev/null 2>&1 &
    hub=$!
    DISPLAY=$2 "$empty_window" "$scale" >/dev/null 2>&1 &
    floor=$!
    pids+=("$hub" "$floor")
    sleep 5

    kill -0 "$hub" 2>/dev/null || fail "the Hub ended before it was measured ($one_copy)"
    [ "$(grep -cE "GET /v1/account/licenses (200|304)" "$work/service.log")" -gt "$catalogues" ] || fail "the Hub did not load its catalogue signed in"
    hub_rss=$(rss_mb "$hub") floor_rss=$(rss_mb "$floor")

    hub0=$(cpu_ticks "$hub") floor0=$(cpu_ticks "$floor") t0=$(date +%s%N)
    sleep 10
    t1=$(date +%s%N)
    hub_cpu=$(cpu_percent $(( $(cpu_ticks "$hub") - hub0 )) $((t1 - t0)))
    floor_cpu=$(cpu_percent $(( $(cpu_ticks "$floor") - floor0 )) $((t1 - t0)))
    kill "$hub" "$floor"
    wait "$hub" "$floor" 2>/dev/null || true

    row "resident memory, signed in, Home idle @$scale" "$hub_rss MB (empty JUCE window: $floor_rss MB)" "<= 60 MB" "$(met "$hub_rss" 60)"
    row "CPU, signed in, Home idle @$scale" "$hub_cpu % of a core (empty JUCE window: $floor_cpu %)" "<= 1 %" "$(met "$hub_cpu" 1)"
    local above
    above=$(awk -v a="$hub_cpu" -v b="$floor_cpu" 'BEGIN { printf "%.2f", a - b }')
    row "CPU, Home idle, above an empty JUCE window @$scale" "$above % of a core" "<= 0.2 %" "$(met "$above" 0.2)"
}

idle_figures 1.0 "$display_one"
idle_figures 1.6 "$display_big"

# ---- while something moves ---------------------------------------------------------------
# The Hub shares the machine with a DAW: what an animation costs is taken from its audio.
# CPU over 5 s, once the screen has settled, with the pointer parked outside the window.

# Starts the Hub on a display and sets moving_hub and hub_origin (the window's top left).
start_moving_hub() {
    DISPLAY=$1 "$app" >/dev/null 2>&1 &
    moving_hub=$!
    pids+=("$moving_hub")
    local window
    window=$(DISPLAY=$1 timeout 20 xdotool search --sync --name "^Glaze Hub$" | head -n 1)
    [ -n "$window" ] || fail "the Hub's window did not appear on $1 ($one_copy)"
    sleep 3 # the splash, then the catalogue
    # Above the empty window beside it, whichever came up last, so that clicks reach the Hub.
    DISPLAY=$1 xdotool windowraise "$window"
    eval "$(DISPLAY=$1 xdotool getwindowgeometry --shell "$window")"
    hub_origin="$X $Y"
}

# Two processes' CPU over the same five seconds, as "hub floor".
cpu_over_five_seconds() {
    local c0 f0 t0 t1
    c0=$(cpu_ticks "$1") f0=$(cpu_ticks "$2") t0=$(date +%s%N)
    sleep 5
    t1=$(date +%s%N)
    echo "$(cpu_percent $(( $(cpu_ticks "$1") - c0 )) $((t1 - t0))) $(cpu_percent $(( $(cpu_ticks "$2") - f0 )) $((t1 - t0)))"
}

# An empty JUCE window of the window's scale on a display, beside the Hub: sets floor_window.
start_floor_window() {
    DISPLAY=$1 "$empty_window" "$2" >/dev/null 2>&1 &
    floor_window=$!
    pids+=("$floor_window")
}

stop_floor_window() {
    kill "$floor_window" 2>/dev/null || true
    wait "$floor_window" 2>/dev/null || true
}

stop_moving_hub() {
    kill "$moving_hub" 2>/dev/null || true
    wait "$moving_hub" 2>/dev/null || true
}

# An installer served from this machine at 40 KB/s with its length, so the install panel
# shows a download in progress for the whole measurement; every request is noted.
python3 - "$work/slow-port" "$work/slow-requests" <<'PY' >/dev/null 2>&1 &
import http.server, socketserver, sys, time

class Slow (http.server.BaseHTTPRequestHandler):
    def do_GET (self):
        open (sys.argv[2], "a").write (self.path + "\n")
        size = 8 * 1024 * 1024
        self.send_response (200)
        self.send_header ("Content-Length", str (size))
        self.end_headers()
        try:
            for _ in range (size // 4096):
                self.wfile.write (b"x" * 4096)
                self.wfile.flush()
                time.sleep (0.1)
        except OSError:
            pass

    def log_message (self, *args):
        pass

socketserver.ThreadingTCPServer.daemon_threads = True
server = socketserver.ThreadingTCPServer (("127.0.0.1", 0), Slow)
open (sys.argv[1], "w").write (str (server.server_address[1]))
server.serve_forever()
PY
pids+=($!)
for _ in $(seq 100); do [ -s "$work/slow-port" ] && break; sleep 0.05; done
[ -s "$work/slow-port" ] || fail "the slow download server did not start"

# The demo catalogue with the main product's installer on the slow server.
python3 - tools/account-service/demo-account.json "$work/slow-account.json" "http://127.0.0.1:$(cat "$work/slow-port")/GlazeSetup.exe" <<'PY'
import json, sys
data = json.load (open (sys.argv[1]))
for product in data["catalogue"]:
    if product["id"] == "vocalglaze":
        product["downloads"]["windows"] = { "url": sys.argv[3], "sha256": "0" * 64 }
json.dump (data, open (sys.argv[2], "w"))
PY
"$service" --port 0 --port-file "$work/slow-service-port" --data "$work/slow-account.json" \
    --log "$work/slow-service.log" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/slow-service-port" ] && break; sleep 0.05; done
[ -s "$work/slow-service-port" ] || fail "the second account service did not start"

install_panel_figures() {
    local scale=$1 goal=$2 cpu floor above x y
    start_floor_window "$3" "$scale"
    GV_HUB_API=http://127.0.0.1:$(cat "$work/slow-service-port") start_moving_hub "$3"
    read -r x y <<< "$hub_origin"
    # The hero's Install button, in the view's design pixels times the scale.
    DISPLAY=$3 xdotool mousemove --sync "$(awk -v o="$x" -v s="$scale" 'BEGIN { print int(o + 800 * s) }')" \
        "$(awk -v o="$y" -v s="$scale" 'BEGIN { print int(o + 317 * s) }')" click 1 mousemove 0 0
    sleep 1
    local before
    before=$(wc -l < "$work/slow-requests" 2>/dev/null || echo 0)
    [ "$before" -gt 0 ] || fail "the Hub did not start the slow download @$scale"
    read -r cpu floor <<< "$(cpu_over_five_seconds "$moving_hub" "$floor_window")"
    stop_moving_hub
    stop_floor_window
    : > "$work/slow-requests"
    above=$(awk -v a="$cpu" -v b="$floor" 'BEGIN { printf "%.2f", a - b }')
    row "CPU, install panel animating (slow download) @$scale" "$cpu % of a core (empty JUCE window: $floor %)" "<= $goal %" "$(met "$cpu" "$goal")"
    row "CPU, install panel animating, above an empty JUCE window @$scale" "$above % of a core" "<= 1.5 %" "$(met "$above" 1.5)"
}

# The overlay a user meets: Uninstall on a product the Hub has just installed from the
# local service (the demo installer, the voice model already in place), asking first. A
# user of its own, so the install leaves nothing behind for the figures after it.
overlay_figures() {
    local scale=$1 display=$2 cpu floor above x y
    (
        export HOME=$work/overlay-user XDG_CONFIG_HOME=$work/overlay-user/.config XDG_CACHE_HOME=$work/overlay-user/.cache
        export TMPDIR=$work/overlay-user/tmp GV_HUB_REGISTRY=$work/overlay-user/.config/VocalGlaze/registry.json GV_DEMO_INSTALL_SECONDS=0
        local model_text='a stand-in for the voice model'
        export GV_HUB_VOICE_MODEL="http://127.0.0.1:9/ggml-base.en.bin $(printf '%s' "$model_text" | sha256sum | cut -d' ' -f1) ${#model_text}"
        mkdir -p "$TMPDIR" "$HOME/Documents/VocalGlaze/models" "$XDG_CONFIG_HOME/VocalGlaze"
        printf '%s' "$model_text" > "$HOME/Documents/VocalGlaze/models/ggml-base.en.bin"
        cp "$work/user/.config/VocalGlaze/hub.json" "$XDG_CONFIG_HOME/VocalGlaze/hub.json"

        start_floor_window "$display" "$scale"
        trap 'kill "$floor_window" "${moving_hub:-}" 2>/dev/null || true' EXIT
        start_moving_hub "$display"
        read -r x y <<< "$hub_origin"
        at() { DISPLAY=$display xdotool mousemove --sync $((x + $1)) $((y + $2)) click 1 mousemove 0 0; sleep 1; }
        at 800 317 # Install on Home
        for _ in $(seq 60); do grep -q "install vocalglaze done" "$XDG_CONFIG_HOME/VocalGlaze/hub.log" 2>/dev/null && break; sleep 0.5; done
        grep -q "install vocalglaze done" "$XDG_CONFIG_HOME/VocalGlaze/hub.log" 2>/dev/null || { echo "the demo install did not finish"; exit 1; }
        at 118 167 # My products
        at 486 430 # the first card's Uninstall link
        cpu_over_five_seconds "$moving_hub" "$floor_window"
        stop_moving_hub
        stop_floor_window
    ) > "$work/overlay-figures" || true

    read -r cpu floor < "$work/overlay-figures" || true
    if [[ "${floor:-}" =~ ^[0-9.]+$ ]]; then
        above=$(awk -v a="$cpu" -v b="$floor" 'BEGIN { printf "%.2f", a - b }')
        row "CPU, uninstall overlay showing @$scale" "$cpu % of a core (empty JUCE window: $floor %)" "<= 3 %" "$(met "$cpu" 3)"
        row "CPU, uninstall overlay, above an empty JUCE window @$scale" "$above % of a core" "figure only" "-"
    else
        row "CPU, uninstall overlay showing @$scale" "not measured: $(cat "$work/overlay-figures")" "<= 3 %" "NO"
    fi
}

overlay_figures 1.0 "$display_one"

# A session with the second service, stored the way the Hub stores one.
moving_session=$(curl -sS --noproxy '*' -H 'Content-Type: application/json' -d '{"email": "demo@glaze.test", "order": "#1001"}' \
                     "http://127.0.0.1:$(cat "$work/slow-service-port")/v1/account/login" |
                 python3 -c 'import json, sys; print(json.load(sys.stdin)["session"])')
printf '{"email": "demo@glaze.test", "session": "%s", "service": "http://127.0.0.1:%s"}\n' "$moving_session" "$(cat "$work/slow-service-port")" \
    > "$XDG_CONFIG_HOME/VocalGlaze/hub.json"

install_panel_figures 1.0 3 "$display_one"
install_panel_figures 1.6 5 "$display_big"

# ---- the Windows build under Wine ------------------------------------------------------------
# Idle on Home, signed in, beside an empty JUCE window built the same way, for the record: Wine's own
# cost is in both, and Wine is not Windows. HUB_SKIP_WINDOWS=1 leaves it out.
wine_idle_figures() {
    scripts/build-windows.sh >/dev/null
    cmake -S . -B build-windows -DHUB_BUILD_BENCH=ON >/dev/null
    ninja -C build-windows hub_empty_window 2>&1 | { grep -v '^\[' || true; }
    local hub_exe=build-windows/GlazeHub_artefacts/Release/GlazeHub.exe
    local empty_exe=build-windows/bench/hub_empty_window_artefacts/Release/hub_empty_window.exe
    [ -f "$empty_exe" ] || fail "the Windows build of the empty JUCE window is missing"

    (
        source scripts/wine-env.sh
        wine_use_prefix "$work/wine"
        wine_boot 180 || exit 1
        # JUCE's Windows windows read the display adapters through DXGI as they come up,
        # and under Wine on Xvfb that has failed now and then (a null factory), ending the
        # program at once: each is started on its own and, if it ends, started again once.
        start_under_wine() {
            local pid attempt
            for attempt in 1 2; do
                DISPLAY=$display_one "$@" >>"$work/wine-programs.log" 2>&1 &
                pid=$!
                sleep 5
                kill -0 "$pid" 2>/dev/null && { echo "$pid"; return 0; }
            done
            return 1
        }
        # Signed in with the local service's demo account, stored where the Windows build keeps it.
        roaming=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming 2>/dev/null | grep -v /Public/ | head -n 1)
        [ -n "$roaming" ] || { wine_stop; exit 1; }
        mkdir -p "$roaming/VocalGlaze"
        printf '{"email": "demo@glaze.test", "session": "%s", "service": "%s"}\n' "$session" "$GV_HUB_API" > "$roaming/VocalGlaze/hub.json"
        catalogues=$(grep -cE "GET /v1/account/licenses (200|304)" "$work/service.log" || true)

        floor=$(start_under_wine wine "$empty_exe" 1.0) || { wine_stop; exit 1; }
        hub=$(start_under_wine wine "$hub_exe") || { wine_stop; exit 1; }
        sleep 10
        if ! kill -0 "$hub" 2>/dev/null || ! kill -0 "$floor" 2>/dev/null \
           || [ "$(grep -cE "GET /v1/account/licenses (200|304)" "$work/service.log")" -le "$catalogues" ]; then
            kill "$hub" "$floor" 2>/dev/null
            wine_stop
            exit 1
        fi
        hub0=$(cpu_ticks "$hub") floor0=$(cpu_ticks "$floor") t0=$(date +%s%N)
        sleep 10
        t1=$(date +%s%N)
        echo "$(cpu_percent $(( $(cpu_ticks "$hub") - hub0 )) $((t1 - t0))) $(cpu_percent $(( $(cpu_ticks "$floor") - floor0 )) $((t1 - t0)))"
        kill "$hub" "$floor" 2>/dev/null
        wine_stop
    ) > "$work/wine-figures" || true

    local hub_cpu floor_cpu
    read -r hub_cpu floor_cpu < "$work/wine-figures" || true
    if [ -n "${floor_cpu:-}" ]; then
        row "CPU under Wine, Home idle @1.0" "$hub_cpu % of a core (empty JUCE window: $floor_cpu %)" "figure only: Wine is not Windows" "-"
    else
        row "CPU under Wine, Home idle @1.0" "not measured: a program did not start under Wine, or the Hub did not sign in" "figure only: Wine is not Windows" "-"
    fi
}

# The installer gate (signature, chain, pinned signer) on the signed demo installer, in a
# prefix that trusts the demo root; the build above made and signed it. What the first
# check in a process adds is shown beside it: Wine reads the host's roots then.
wine_gate_figures() {
    local pin setup figures roots first median
    pin=$(openssl x509 -in tools/account-service/keys/demo-signer.crt -pubkey -noout | openssl pkey -pubin -outform DER | sha256sum | cut -d' ' -f1)
    setup=$repo/build-windows/packaging/GlazeDemoSetup.exe
    figures=$(scripts/wine-run.sh --timeout 120 --trust-root tools/account-service/keys/demo-root.crt \
                  build-windows/hub_windows_signer_gate.exe "Z:${setup//\//\\}" "$pin" 2>/dev/null | tr -d '\r' | tail -n 1) || true
    read -r roots first median <<< "$figures" || true
    if [ -n "${median:-}" ]; then
        row "installer signer check under Wine ($(( $(stat -c %s "$setup") / 1024 )) KB installer)" \
            "$median ms (first in a process: $first ms, after $roots ms of Wine reading the host's roots)" "<= 10 ms" "$(met "$median" 10)"
    else
        row "installer signer check under Wine" "not measured: the check did not pass or did not run" "<= 10 ms" "NO"
    fi
}

if [ "${HUB_SKIP_WINDOWS:-}" != 1 ]; then
    wine_idle_figures
    wine_gate_figures
fi

# ---- the table -------------------------------------------------------------------------
echo
awk -F '\t' '
    function line(a, b, c, d) { printf "%-*s | %-*s | %-*s | %s\n", w[1], a, w[2], b, w[3], c, d }
    function dashes(k,   s) { s = ""; while (length(s) < k) s = s "-"; return s }
    BEGIN { n = 1; cell[1, 1] = "figure"; cell[1, 2] = "measured"; cell[1, 3] = "goal"; cell[1, 4] = "met?" }
    { n++; for (i = 1; i <= 4; i++) cell[n, i] = $i }
    END {
        for (r = 1; r <= n; r++) for (i = 1; i <= 4; i++) if (length(cell[r, i]) > w[i]) w[i] = length(cell[r, i])
        line(cell[1, 1], cell[1, 2], cell[1, 3], cell[1, 4])
        line(dashes(w[1]), dashes(w[2]), dashes(w[3]), dashes(4))
        for (r = 2; r <= n; r++) line(cell[r, 1], cell[r, 2], cell[r, 3], cell[r, 4])
    }' "$rows"
echo
echo "$(grep -c $'\tNO$' "$rows" || true) of $(grep -vc $'\t-$' "$rows") goals missed; measured in $((SECONDS - started)) s"
