#!/usr/bin/env bash
# A new user on Windows, as a person would go about it: the cross-built Hub under Wine
# signs in against the local account service, installs the main plug-in with our NSIS
# demo installer (downloaded, checked, its signer verified, run elevated and silently), and
# Home then says Installed; then My products uninstalls it through its card and overlay,
# with the uninstaller that installer registered. The registry value and the VST3 bundle
# are checked in the same prefix.
#   install-journey.sh <GlazeHub.exe> <GlazeDemoSetup.exe> <glaze-account-service>
# shellcheck disable=SC2016  # e2e_wait_for evaluates its condition itself, each time
set -u
exe=$1 setup=$2 service=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
source "$here/../e2e/lib.sh"
# shellcheck source=scripts/wine-env.sh
source "$here/../../scripts/wine-env.sh"

# On failure the last screen is kept in the working folder. Wine's processes go before
# the display they draw on.
hub_pid=""
finish() {
    local status=$?
    if [ $status -ne 0 ] && [ -f "$e2e_work/shot.png" ]; then
        cp "$e2e_work/shot.png" install-journey-last-screen.png && echo "last screen: $PWD/install-journey-last-screen.png"
    fi
    if [ -n "$hub_pid" ]; then
        kill "$hub_pid" 2>/dev/null
        wait "$hub_pid" 2>/dev/null
    fi
    wine_stop
    e2e_cleanup
}
trap finish EXIT

# Wine's WinINet honours http_proxy; loopback must stay loopback.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY

# reg.exe answers in CR LF lines.
installed_version() { wine reg query 'HKLM\Software\VOCALGLAZE' /v Version /reg:64 2>/dev/null | tr -d '\r' | awk '/Version/ { print $3 }'; }

# The Hub's window and where its view starts. JUCE makes the window more than once while
# it sets the window up, so only a visible one of at least the view's size counts. The
# view fills 1100 x 720 of it; anything more is frame, borders at the sides and the
# bottom and the title bar on top, whether the window manager draws it or Wine.
find_view_origin() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Glaze Hub$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
        if [ "${WIDTH:-0}" -lt 1100 ] || [ "${HEIGHT:-0}" -lt 720 ]; then continue; fi
        local side=$(( (WIDTH - 1100) / 2 ))
        hub_window=$w hub_x=$((X + side)) hub_y=$((Y + HEIGHT - 720 - side))
        return 0
    done
    return 1
}

# The status dot in front of "Ready to pour" or "Installed" on the Home hero, and a
# point of the hero's button clear of its label.
status_dot() { e2e_pixel 777 235; }
hero_button_x=800 hero_button_y=303
is_accent() { local r g b; IFS=, read -r r g b <<<"$1"; [ "$r" -gt 150 ] && [ "$b" -gt 220 ] && [ "$g" -lt 170 ]; }

step "a catalogue whose main plug-in is the NSIS demo installer"
mkdir -p "$e2e_work/files"
cp "$setup" "$e2e_work/files/GlazeDemoSetup.exe"
cat >"$e2e_work/data.json" <<'JSON'
{
    "accounts": [ { "email": "demo@glaze.test", "orders": [ "#1001" ] } ],
    "catalogue": [
        { "id": "vocalglaze", "name": "VOCALGLAZE", "version": "0.4.2", "tagline": "All-in-one vocal chain",
          "downloads": { "windows": { "file": "GlazeDemoSetup.exe" } } },
        { "id": "glaze-tune", "name": "GLAZE TUNE", "tagline": "Single-module glaze", "status": "coming_soon" }
    ]
}
JSON
e2e_start_display
e2e_start_service "$service" "$e2e_work/data.json" "$e2e_work/files"

step "a fresh Windows prefix that trusts the demo maker's code-signing root"
wine_use_prefix "$e2e_work/prefix"
wine_boot 120 || fail "no Wine prefix"
wine_trust_root "$here/../../tools/account-service/keys/demo-root.crt" || fail "the prefix does not trust the demo root"
[ -z "$(installed_version)" ] || fail "the fresh prefix already has a version"
vst3="$WINEPREFIX/drive_c/Program Files/Common Files/VST3"
for documents in "$WINEPREFIX"/drive_c/users/*/Documents; do
    [ "${documents%/Public/Documents}" = "$documents" ] && e2e_voice_model_in_place "$documents"
done

step "first start: the sign-in form"
wine "$exe" >"$e2e_work/hub.out" 2>&1 &
hub_pid=$!
hub_window="" hub_x=0 hub_y=0
e2e_wait_for 60 'find_view_origin && e2e_shot && e2e_is_button 400 488' \
    || fail "no sign-in button at design (400, 488) of a view at $hub_x,$hub_y ($(e2e_pixel 400 488)); window '$hub_window'"

step "sign in"
e2e_click 550 342
e2e_type "demo@glaze.test"
e2e_key Return
e2e_type "#1001"
e2e_key Return
e2e_wait_for 15 'grep -q "GET /v1/account/licenses 200" "$e2e_work/service.log"' || fail "no catalogue request after signing in"
session=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/VocalGlaze/hub.json 2>/dev/null)
[ -n "$session" ] || fail "no hub.json in the roaming application-data folder"
e2e_wait_for 10 'e2e_shot && e2e_is_button $hero_button_x $hero_button_y' || fail "no Install button on Home ($(e2e_pixel $hero_button_x $hero_button_y))"
dot=$(status_dot)
! is_accent "$dot" || fail "Home shows the installed dot before anything was installed ($dot)"

step "Install on Home: download, check, run the installer elevated and silently"
e2e_click 859 317
e2e_wait_for 60 '[ "$(installed_version)" = 0.4.2 ]' || fail "no Version 0.4.2 in the 64-bit registry (read: '$(installed_version)')"
e2e_wait_for 10 '[ -d "$vst3/GLAZE.vst3" ]' || fail "no GLAZE.vst3 in $vst3"
grep -q "GET /files/GlazeDemoSetup.exe 200" "$e2e_work/service.log" || fail "the installer was not downloaded from the service"

step "Home says Installed"
e2e_wait_for 10 'e2e_shot && is_accent "$(status_dot)"' || fail "the status dot is not the accent colour ($(status_dot))"
e2e_is_button $hero_button_x $hero_button_y || fail "no Reinstall button where Install was ($(e2e_pixel $hero_button_x $hero_button_y))"

step "My products: Uninstall on the card asks first, then runs the NSIS uninstaller"
e2e_wait_for 20 'e2e_click 118 167; e2e_shot && e2e_rail_entry_selected 167' || fail "My products is not the page shown ($(e2e_pixel 22 167))"
e2e_wait_for 10 'e2e_shot && e2e_is_button 350 408 && e2e_first_card_offers_uninstall' || fail "no Reinstall and Uninstall on the card ($(e2e_pixel 350 408))"
e2e_click 490 430
e2e_wait_for 10 'e2e_shot && e2e_is_button 370 432' || fail "no overlay with an Uninstall button ($(e2e_pixel 370 432))"
e2e_click 449 446
# The NSIS uninstaller copies itself away and returns at once; its copy removes the product.
e2e_wait_for 60 '[ -z "$(installed_version)" ]' || fail "the 64-bit registry still has Version $(installed_version)"
e2e_wait_for 20 '[ ! -d "$vst3/GLAZE.vst3" ]' || fail "GLAZE.vst3 is still in $vst3"
[ ! -e "$WINEPREFIX/drive_c/Program Files/Glaze/Uninstall.exe" ] || fail "the uninstaller left itself behind"

step "the card offers Install again"
e2e_wait_for 30 'e2e_shot && e2e_is_button 350 408 && ! e2e_first_card_offers_uninstall' || fail "the card still shows its Uninstall link"

echo "ok: install journey under Wine"
