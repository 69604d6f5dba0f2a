# Shared steps for whole-program tests: a private X display, the local account service,
# the Hub itself, and a person's clicks and keys through xdotool.
# Sourced by the test scripts; every helper fails loudly and cleans up on exit.

e2e_work=$(mktemp -d)
e2e_pids=()

e2e_cleanup() {
    for pid in "${e2e_pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$e2e_work"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }
step() { echo "---- $*"; }

# Checks one run of the command line against its row: the exit code, a line of stdout,
# and stderr, which holds exactly one line when the run fails and nothing when it does not.
#   e2e_check_run NAME CODE GOT STDOUT STDERR OUT_FILE ERR_FILE
#   STDOUT, STDERR: an extended regular expression one line must match; "-" for no output.
e2e_check_run() {
    local name=$1 code=$2 got=$3 out=$4 err=$5 out_file=$6 err_file=$7
    [ "$got" -eq "$code" ] || fail "$name: exit code $got, expected $code; stdout: $(cat "$out_file"); stderr: $(cat "$err_file")"

    if [ "$out" = - ]; then
        [ ! -s "$out_file" ] || fail "$name: unexpected stdout: $(cat "$out_file")"
    else
        grep -Eq -- "$out" "$out_file" || fail "$name: no stdout line matches '$out': $(cat "$out_file")"
    fi

    if [ "$err" = - ]; then
        [ ! -s "$err_file" ] || fail "$name: unexpected stderr: $(cat "$err_file")"
    else
        [ "$(wc -l <"$err_file")" -eq 1 ] || fail "$name: stderr is not one line: $(cat "$err_file")"
        grep -Eq -- "$err" "$err_file" || fail "$name: stderr does not match '$err': $(cat "$err_file")"
    fi
}

# A fresh user: HOME, config and temp folders of its own.
e2e_new_user() {
    export HOME=$e2e_work/home XDG_CONFIG_HOME=$e2e_work/home/.config XDG_CACHE_HOME=$e2e_work/home/.cache TMPDIR=$e2e_work/tmp
    export GV_HUB_REGISTRY=$XDG_CONFIG_HOME/VocalGlaze/registry.json
    mkdir -p "$HOME" "$TMPDIR"
    hub_json=$XDG_CONFIG_HOME/VocalGlaze/hub.json
}

# The voice model of every program these scripts start is a stand-in of a few bytes,
# served (if ever) from a loopback port where nothing listens: no install reaches for the
# real one on the internet, and the Hub takes the stand-in for the model only when its
# bytes are the stand-in's, as it does with the real one.
e2e_model_text='a stand-in for the voice model'
export GV_HUB_VOICE_MODEL="http://127.0.0.1:9/ggml-base.en.bin $(printf '%s' "$e2e_model_text" | sha256sum | cut -d' ' -f1) ${#e2e_model_text}"

# The voice model already in the user's Documents.
#   e2e_voice_model_in_place [Documents folder]
e2e_voice_model_in_place() {
    local models=${1:-$HOME/Documents}/VocalGlaze/models
    mkdir -p "$models" && printf '%s' "$e2e_model_text" >"$models/ggml-base.en.bin"
}

e2e_start_display() {
    local n
    for n in $(seq 90 140); do
        [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
        Xvfb :$n -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
        e2e_pids+=($!)
        export DISPLAY=:$n
        for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && return 0; sleep 0.1; done
    done
    fail "no X display could be started"
}

# Starts the account service on a free port with the given data file; sets api.
e2e_start_service() {
    local service=$1 data=$2 files=$3
    admin_secret=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
    GLAZE_SERVICE_ADMIN_SECRET=$admin_secret "$service" --port 0 --port-file "$e2e_work/port" --data "$data" --files "$files" \
        --log "$e2e_work/service.log" ${4:+--token-ttl "$4"} >/dev/null 2>&1 &
    e2e_pids+=($!)
    for _ in $(seq 100); do [ -s "$e2e_work/port" ] && break; sleep 0.05; done
    [ -s "$e2e_work/port" ] || fail "the account service did not start"
    api=http://127.0.0.1:$(cat "$e2e_work/port")
    export GV_HUB_API=$api
}

e2e_start_hub() {
    "$1" >"$e2e_work/hub.out" 2>&1 &
    hub_pid=$!
    e2e_pids+=($hub_pid)
    hub_window=$(timeout 20 xdotool search --sync --name "^Glaze Hub$" | head -n 1)
    [ -n "$hub_window" ] || fail "the Hub's window did not appear"
    sleep 2.2   # the splash holds 1300 ms and fades 400 ms
    eval "$(xdotool getwindowgeometry --shell "$hub_window")"
    hub_x=$X hub_y=$Y
}

e2e_stop_hub() {
    kill "$hub_pid" 2>/dev/null
    wait "$hub_pid" 2>/dev/null
}

# Clicks at a point in the view's design pixels (the window is unscaled on this display).
e2e_click() {
    xdotool mousemove --sync $((hub_x + $1)) $((hub_y + $2)) click 1
    sleep 0.3
}

e2e_type() { xdotool type --delay 20 "$1"; }
e2e_key() { xdotool key "$1"; sleep 0.3; }

e2e_shot() { import -display "$DISPLAY" -window root "$e2e_work/shot.png" 2>/dev/null; }

# The colour at a design-pixel point of the last shot, as r,g,b.
e2e_pixel() {
    convert "$e2e_work/shot.png" -format "%[fx:int(255*p{$((hub_x + $1)),$((hub_y + $2))}.r)],%[fx:int(255*p{$((hub_x + $1)),$((hub_y + $2))}.g)],%[fx:int(255*p{$((hub_x + $1)),$((hub_y + $2))}.b)]" info:
}

# True when the point is one of the light lilac primary buttons.
e2e_is_button() {
    local rgb; rgb=$(e2e_pixel "$1" "$2")
    local r=${rgb%%,*} b=${rgb##*,}
    [ "$r" -gt 180 ] && [ "$b" -gt 200 ]
}

# Waits out the splash until the sign-in form is up. Its fields come with the next tick
# of the view's timer after the button is painted, so a moment more.
e2e_wait_for_sign_in_form() {
    e2e_wait_for 15 'e2e_shot && e2e_is_button 400 488' || fail "no sign-in form after the splash ($(e2e_pixel 400 488))"
    sleep 0.2
}

# Signs in with the demo account by mouse and Return, as a new user would, and waits for
# its catalogue to arrive.
e2e_sign_in_demo() {
    e2e_wait_for_sign_in_form
    e2e_click 550 342
    e2e_type "demo@glaze.test"
    e2e_key Return
    e2e_type "VGLZ-DEMO-0000-0001"
    e2e_key Return
    e2e_wait_for 10 'grep -q "GET /v1/account/licenses 200" "$e2e_work/service.log"' || fail "sign-in did not load the catalogue"
}

# True when the first card of My products shows its Uninstall link: the link's text, in
# the accent's quieter shade, at the right of the row below the card's button.
e2e_first_card_offers_uninstall() {
    local x rgb
    for x in $(seq 460 2 512); do
        rgb=$(e2e_pixel "$x" 430)
        [ "${rgb%%,*}" -gt 120 ] && [ "${rgb##*,}" -gt 150 ] && return 0
    done
    return 1
}

# Signs in with the demo account by keyboard alone, Tab to each field, and waits for Home.
e2e_sign_in_by_keyboard() {
    e2e_wait_for_sign_in_form
    # No window manager runs here to hand the new window the keyboard, as a desktop would.
    xdotool windowfocus --sync "$hub_window"
    e2e_key Tab
    e2e_type "demo@glaze.test"
    e2e_key Tab
    e2e_type "#1001"
    e2e_key Return
    e2e_wait_for 10 'grep -q "GET /v1/account/licenses 200" "$e2e_work/service.log"' || fail "sign-in did not load the catalogue"
    e2e_wait_for 10 'e2e_shot && e2e_is_button 800 317' || fail "not on Home with its Install button ($(e2e_pixel 800 317))"
}

# True when the rail's entry at this height is the page shown: its light selection.
e2e_rail_entry_selected() { local rgb; rgb=$(e2e_pixel 22 "$1"); [ "${rgb%%,*}" -gt 200 ] && [ "${rgb##*,}" -gt 230 ]; }

# Waits up to $1 seconds for a shell condition to hold.
e2e_wait_for() {
    local limit=$1; shift
    for _ in $(seq $((limit * 10))); do eval "$*" && return 0; sleep 0.1; done
    return 1
}
