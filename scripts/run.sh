#!/usr/bin/env bash
# The Hub's main job on this machine: builds it, starts the local account service with
# its demo account (unless GV_HUB_API names another service), and opens the Hub.
# Without a display it renders every screenshot state into PNG files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

scripts/bootstrap.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUB_BUILD_TESTS=OFF >/dev/null
ninja -C build GlazeHub glaze-account-service | grep -v '^\[' || true
app=$repo/build/GlazeHub_artefacts/RelWithDebInfo/GlazeHub

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    out=$repo/out/screenshots
    mkdir -p "$out"
    echo "No display here: rendering every screen of the Hub into $out instead."
    for page in 0 1 2 3 4; do
        GV_HUB_SHOT=$out/demo-page$page.png GV_HUB_STATE=demo GV_HUB_PAGE=$page xvfb-run -a -s "-screen 0 1280x800x24" "$app"
    done
    for state in splash signin signin-error installing success; do
        GV_HUB_SHOT=$out/$state.png GV_HUB_STATE=$state xvfb-run -a -s "-screen 0 1280x800x24" "$app"
    done
    ls "$out"
    exit 0
fi

if [ -z "${GV_HUB_API:-}" ]; then
    port_file=$(mktemp)
    build/tools/account-service/glaze-account-service --port 0 --port-file "$port_file" \
        --data tools/account-service/demo-account.json --files tools/account-service/demo-installer >/dev/null &
    service=$!
    trap 'kill $service 2>/dev/null; rm -f "$port_file"' EXIT
    for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
    export GV_HUB_API=http://127.0.0.1:$(cat "$port_file")
    echo "Local account service at $GV_HUB_API: sign in as demo@glaze.test with order #1001 (or key VGLZ-DEMO-0000-0001)."
fi

"$app"
