#!/usr/bin/env bash
# The whole mission without a mouse, with the real Hub against the local account service:
# sign in, install the demo product, open Updates, sign out, by key presses alone.
#   keyboard-journey.sh <GlazeHub> <glaze-account-service> <repo root>
set -u
app=$1 service=$2 repo=$3
source "$(dirname "$0")/lib.sh"

e2e_new_user
e2e_voice_model_in_place
e2e_start_display
e2e_start_service "$service" "$repo/tools/account-service/demo-account.json" "$repo/tools/account-service/demo-installer"
export GV_DEMO_INSTALL_LOG=$e2e_work/installer.log GV_DEMO_INSTALL_SECONDS=2

keys() { local k; for k in "$@"; do e2e_key "$k"; done; }

# The focus ring: accent, just outside the control it surrounds.
ring_at() { local rgb; rgb=$(e2e_pixel "$1" "$2"); local r=${rgb%%,*} g=${rgb#*,}; g=${g%%,*}; [ "$r" -gt 150 ] && [ "$g" -lt 160 ] && [ "${rgb##*,}" -gt 200 ]; }

step "sign in: Tab to each field, type, Return"
e2e_start_hub "$app"
e2e_sign_in_by_keyboard

step "Tab through the rail to Install: the ring shows where the keyboard is"
keys Tab Tab Tab Tab Tab Tab
e2e_wait_for 5 'e2e_shot && ring_at 771 317' || fail "no focus ring around Install ($(e2e_pixel 771 317))"

step "Return installs; the focus follows the product to Reinstall"
keys Return
e2e_wait_for 10 '[ -s "$GV_DEMO_INSTALL_LOG" ]' || fail "the installer never ran"
e2e_wait_for 15 '[ -s "$GV_HUB_REGISTRY" ]' || fail "the installer left no version behind"
e2e_wait_for 20 'e2e_shot && e2e_is_button 800 317' || fail "no Reinstall button after the install ($(e2e_pixel 800 317))"
e2e_wait_for 5 'e2e_shot && ring_at 771 317' || fail "the focus did not come back to the product's button ($(e2e_pixel 771 317))"

step "Shift+Tab back to Updates, Return opens it"
keys shift+Tab shift+Tab shift+Tab Return
e2e_wait_for 10 'e2e_shot && e2e_rail_entry_selected 213' || fail "Updates is not the page shown ($(e2e_pixel 22 213))"

step "Tab to Account, Return, Tab to Sign out, Return"
keys Tab Tab Return
# The page's own controls join the Tab order once it is painted; Account has no entry of
# its own in the rail, so it shows as Updates' entry going dark.
e2e_wait_for 10 'e2e_shot && ! e2e_rail_entry_selected 213' || fail "still on Updates after Return on Account ($(e2e_pixel 22 213))"
keys Tab Return
e2e_wait_for 10 'e2e_shot && e2e_is_button 400 488' || fail "Sign out did not return to the sign-in form ($(e2e_pixel 400 488))"
[ ! -e "$hub_json" ] || fail "hub.json survived the sign-out"

echo "ok: keyboard journey"
