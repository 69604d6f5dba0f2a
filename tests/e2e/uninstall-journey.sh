#!/usr/bin/env bash
# Install the demo product, then uninstall it with the keyboard alone: Tab to the card's
# Uninstall link, Return, Tab past the voice model's check box to Uninstall, Return. The
# demo uninstaller returns at once and takes the product away a second later, and the card
# offers Install again, from the kept installer.
#   uninstall-journey.sh <GlazeHub> <glaze-account-service> <repo root>
# shellcheck disable=SC2016  # e2e_wait_for evaluates its condition itself
set -u
app=$1 service=$2 repo=$3
source "$(dirname "$0")/lib.sh"

e2e_new_user
e2e_voice_model_in_place
e2e_start_display
e2e_start_service "$service" "$repo/tools/account-service/demo-account.json" "$repo/tools/account-service/demo-installer"
export GV_DEMO_INSTALL_LOG=$e2e_work/installer.log
log_file=$XDG_CONFIG_HOME/VocalGlaze/hub.log

# On failure the last screen is kept in the working folder.
finish() {
    local status=$?
    if [ $status -ne 0 ] && [ -f "$e2e_work/shot.png" ]; then
        cp "$e2e_work/shot.png" uninstall-journey-last-screen.png && echo "last screen: $PWD/uninstall-journey-last-screen.png"
    fi
    e2e_cleanup
}
trap finish EXIT

keys() { local k; for k in "$@"; do e2e_key "$k"; done; }
# The focus ring, accent, somewhere on the ten pixels left of a control's edge at this height.
ring_left_of() {
    local x rgb r g
    for x in $(seq $(($1 - 10)) "$1"); do
        rgb=$(e2e_pixel "$x" "$2"); r=${rgb%%,*} g=${rgb#*,}; g=${g%%,*}
        [ "$r" -gt 150 ] && [ "$g" -lt 160 ] && [ "${rgb##*,}" -gt 200 ] && return 0
    done
    return 1
}

step "sign in by keyboard, open My products and install the first card"
e2e_start_hub "$app"
e2e_sign_in_by_keyboard
keys Tab Tab Return
e2e_wait_for 10 'e2e_shot && e2e_rail_entry_selected 167' || fail "My products is not the page shown ($(e2e_pixel 22 167))"
keys Tab Tab Tab Tab Tab
e2e_wait_for 5 'e2e_shot && ring_left_of 288 396' || fail "no focus ring around the card's Install"
keys Return
e2e_wait_for 20 'grep -q "install vocalglaze done" "$log_file"' || fail "the install did not finish: $(tail -n 3 "$log_file")"
e2e_wait_for 10 'e2e_shot && e2e_is_button 350 408 && e2e_first_card_offers_uninstall' || fail "no Reinstall with an Uninstall link below it"

step "Tab to Uninstall; Return asks first"
keys Tab Tab
e2e_wait_for 5 'e2e_shot && ring_left_of 466 430' || fail "no focus ring around the Uninstall link"
keys Return
e2e_wait_for 5 'e2e_shot && e2e_is_button 370 432' || fail "no Uninstall button in an overlay ($(e2e_pixel 370 432))"
[ ! -s "$GV_DEMO_INSTALL_LOG" ] || grep -qv '^uninstall' "$GV_DEMO_INSTALL_LOG" || fail "the uninstaller ran before anyone confirmed"

step "Escape leaves everything as it was"
keys Escape
e2e_wait_for 5 'e2e_shot && e2e_first_card_offers_uninstall && ! e2e_is_button 370 432' || fail "the overlay did not close on Escape"
e2e_wait_for 5 'e2e_shot && ring_left_of 466 430' || fail "the focus did not go back to the Uninstall link"
grep -q '^uninstall' "$GV_DEMO_INSTALL_LOG" && fail "Escape ran the uninstaller"

step "again, and this time Tab past the voice model to Uninstall, Return"
keys Return
e2e_wait_for 5 'e2e_shot && e2e_is_button 370 432' || fail "the overlay did not open again ($(e2e_pixel 370 432))"
keys Tab Return
e2e_wait_for 15 'grep -q "^uninstall /S$" "$GV_DEMO_INSTALL_LOG"' || fail "the uninstaller never ran: $(tail -n 3 "$log_file")"
e2e_wait_for 15 'grep -q "uninstall vocalglaze done: Glaze is uninstalled." "$log_file"' || fail "the uninstall did not finish: $(tail -n 3 "$log_file")"
[ ! -e "$HOME/.vst3/GLAZE.vst3" ] || fail "the plug-in bundle is still there"
[ -f "$HOME/Documents/VocalGlaze/models/ggml-base.en.bin" ] || fail "the voice model went, but its box was not ticked"

step "the card offers Install again, and installing needs no download"
e2e_wait_for 10 'e2e_shot && e2e_is_button 350 408 && ! e2e_first_card_offers_uninstall' || fail "the card still offers Uninstall"
downloads=$(grep -c 'GET /files/GlazeSetup.exe' "$e2e_work/service.log")
e2e_click 350 396
e2e_wait_for 20 '[ "$(grep -c " install vocalglaze done" "$log_file")" = 2 ]' || fail "the second install did not finish: $(tail -n 12 "$log_file"; cat "$GV_DEMO_INSTALL_LOG")"
[ "$(grep -c 'GET /files/GlazeSetup.exe' "$e2e_work/service.log")" = "$downloads" ] || fail "installing again downloaded the installer"

echo "ok: uninstall journey"
