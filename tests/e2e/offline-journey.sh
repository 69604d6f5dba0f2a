#!/usr/bin/env bash
# The service goes away: a signed-in Hub started again shows the catalogue it kept, says it
# is offline, and reinstalls the demo product from its kept installer without a request.
#   offline-journey.sh <GlazeHub> <glaze-account-service> <repo root>
# shellcheck disable=SC2016  # e2e_wait_for evaluates its condition itself
set -u
app=$1 service=$2 repo=$3
source "$(dirname "$0")/lib.sh"

e2e_new_user
e2e_voice_model_in_place
e2e_start_display
data=$e2e_work/account.json
cp "$repo/tools/account-service/demo-account.json" "$data"
e2e_start_service "$service" "$data" "$repo/tools/account-service/demo-installer"
service_pid=${e2e_pids[-1]}
export GV_DEMO_INSTALL_LOG=$e2e_work/installer.log
log_file=$XDG_CONFIG_HOME/VocalGlaze/hub.log

# The status dot of the account block at the foot of the rail: lit while the service answers.
status_dot_lit() { local rgb; rgb=$(e2e_pixel 26 665); [ "${rgb%%,*}" -gt 150 ] && [ "${rgb##*,}" -gt 200 ]; }

step "online: sign in and install the demo product, which keeps its installer"
e2e_start_hub "$app"
e2e_sign_in_demo
e2e_wait_for 10 'e2e_shot && e2e_is_button 800 317' || fail "no Install button on the Home hero ($(e2e_pixel 800 317))"
e2e_click 800 317
e2e_wait_for 20 '[ -s "$GV_DEMO_INSTALL_LOG" ]' || fail "the installer never ran"
e2e_wait_for 20 'e2e_shot && e2e_is_button 800 317' || fail "no Reinstall button after the install"
status_dot_lit || fail "the status dot is not lit while the service answers ($(e2e_pixel 26 665))"
[ -s "$XDG_CONFIG_HOME/VocalGlaze/catalogue.json" ] || fail "no kept catalogue after signing in"
e2e_stop_hub

step "the service is gone; the Hub starts again"
kill "$service_pid" && wait "$service_pid" 2>/dev/null
: >"$GV_DEMO_INSTALL_LOG"
e2e_start_hub "$app"
e2e_wait_for 15 'grep -q "catalogue refresh failed: NO CONNECTION" "$log_file"' || fail "the start-up refresh did not report no connection"
e2e_wait_for 10 'e2e_shot && e2e_is_button 800 317' || fail "the kept catalogue did not show its product ($(e2e_pixel 800 317))"
e2e_wait_for 10 'e2e_shot && ! status_dot_lit' || fail "the account block does not say offline ($(e2e_pixel 26 665))"

step "Reinstall runs the kept installer with no request"
e2e_click 800 317
e2e_wait_for 20 '[ -s "$GV_DEMO_INSTALL_LOG" ]' || fail "the kept installer never ran: $(tail -n 5 "$log_file")"
e2e_wait_for 20 'e2e_shot && e2e_is_button 800 317' || fail "no Reinstall button after the offline reinstall"
grep -q 'vocalglaze: using the kept installer' "$log_file" || fail "the log does not say the kept installer was used"
grep -q 'install vocalglaze done' "$log_file" || fail "the reinstall did not finish: $(tail -n 5 "$log_file")"
grep -q 'vocalglaze: downloaded' <(sed -n '/catalogue refresh failed: NO CONNECTION/,$p' "$log_file") && fail "the offline reinstall downloaded"

echo "ok: offline journey"
