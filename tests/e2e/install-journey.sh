#!/usr/bin/env bash
# The whole mission as a new user meets it, with the real Hub against the local account
# service: sign in, install from Home, see it installed and up to date, see an update
# appear when the catalogue moves on, find the account, sign out.
#   install-journey.sh <GlazeHub> <glaze-account-service> <repo root>
set -u
app=$1 service=$2 repo=$3
source "$(dirname "$0")/lib.sh"

e2e_new_user
e2e_voice_model_in_place
e2e_start_display
data=$e2e_work/account.json
cp "$repo/tools/account-service/demo-account.json" "$data"
e2e_start_service "$service" "$data" "$repo/tools/account-service/demo-installer"
export GV_DEMO_INSTALL_LOG=$e2e_work/installer.log GV_DEMO_INSTALL_SECONDS=3

accent_at() { local rgb; rgb=$(e2e_pixel "$1" "$2"); [ "${rgb%%,*}" -gt 150 ] && [ "${rgb##*,}" -gt 200 ]; }

step "sign in: Home offers Install for a product that is not installed"
e2e_start_hub "$app"
e2e_sign_in_demo
e2e_wait_for 10 'e2e_shot && e2e_is_button 800 317' || fail "no Install button on the Home hero ($(e2e_pixel 800 317))"
accent_at 778 235 && fail "the status dot is lit before anything is installed"

step "Install: the panel shows progress while the installer runs"
e2e_click 800 317
e2e_wait_for 10 '[ -s "$GV_DEMO_INSTALL_LOG" ]' || fail "the installer never ran"
e2e_shot
e2e_is_button 800 317 && fail "the hero still shows its button while installing"
[ "$(cat "$GV_DEMO_INSTALL_LOG")" = "/S" ] || fail "the installer was not run with /S alone: $(cat "$GV_DEMO_INSTALL_LOG")"

step "done: Installed, Reinstall and Show in folder"
e2e_wait_for 15 '[ -s "$GV_HUB_REGISTRY" ]' || fail "the installer left no version behind"
e2e_wait_for 20 'e2e_shot && e2e_is_button 800 317' || fail "no Reinstall button after the install"
accent_at 778 235 || fail "the status dot is not lit after the install ($(e2e_pixel 778 235))"
[ -d "$HOME/.vst3/GLAZE.vst3" ] || fail "no plug-in bundle"
left=$(find "$XDG_CACHE_HOME/VocalGlazeHub" -type f 2>/dev/null)
[ -n "$left" ] && fail "the downloaded installer was left behind: $left"

step "Updates: up to date, no Update button"
e2e_click 118 213
e2e_wait_for 10 'e2e_shot && e2e_rail_entry_selected 213' || fail "Updates is not the page shown ($(e2e_pixel 22 213))"
e2e_is_button 971 150 && fail "an Update button shows while the product is current"

step "the catalogue moves on: Check again shows the update and the badge"
sed -i 's/"version": "0.4.2"/"version": "0.4.3"/' "$data"
e2e_click 1030 72
e2e_wait_for 10 '[ "$(grep -c "GET /v1/account/licenses 200" "$e2e_work/service.log")" -ge 2 ]' || fail "Check again sent no refresh"
e2e_wait_for 20 'e2e_shot && e2e_is_button 971 150' || fail "no Update button after the catalogue moved to 0.4.3 ($(e2e_pixel 971 150))"
accent_at 189 213 || fail "no badge on the Updates entry ($(e2e_pixel 189 213))"

step "Account, then Sign out: back to the form, session file gone"
e2e_click 118 675
e2e_wait_for 10 'e2e_shot && ! e2e_rail_entry_selected 213' || fail "still on Updates after a click on Account ($(e2e_pixel 22 213))"
e2e_click 377 228
e2e_wait_for 10 'e2e_shot && e2e_is_button 400 488' || fail "Sign out did not return to the sign-in form"
[ ! -e "$hub_json" ] || fail "hub.json survived the sign-out"

echo "ok: install journey"
