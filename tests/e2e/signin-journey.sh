#!/usr/bin/env bash
# A new user signs in as a person would, with the real Hub against the local account
# service: a wrong order first, then the right one; the session survives a restart;
# a session the service has ended brings back the sign-in screen.
#   signin-journey.sh <GlazeHub> <glaze-account-service> <repo root>
set -u
app=$1 service=$2 repo=$3
source "$(dirname "$0")/lib.sh"

e2e_new_user
e2e_start_display
e2e_start_service "$service" "$repo/tools/account-service/demo-account.json" "$repo/tools/account-service/demo-installer"

step "first start: the sign-in form"
e2e_start_hub "$app"
e2e_wait_for_sign_in_form

step "a wrong order number: the error block, no session"
e2e_click 550 342
e2e_type "demo@glaze.test"
e2e_key Return
e2e_type "#9999"
e2e_key Return
e2e_wait_for 10 'grep -q "login 200" "$e2e_work/service.log"' || fail "no sign-in request reached the service"
e2e_wait_for 10 'e2e_shot && e2e_is_button 400 542' || fail "the error block did not push the button down ($(e2e_pixel 400 542))"
[ ! -e "$hub_json" ] || fail "a rejected sign-in wrote a session file"

step "the right order number: the signed-in frame"
e2e_click 550 418
xdotool key ctrl+a
e2e_type "#1001"
e2e_key Return
e2e_wait_for 10 '[ -s "$hub_json" ]' || fail "no session file after a good sign-in"
e2e_wait_for 10 'grep -q "GET /v1/account/licenses 200" "$e2e_work/service.log"' || fail "no catalogue request after sign-in"
e2e_wait_for 10 'e2e_shot && ! e2e_is_button 400 542 && ! e2e_is_button 400 488' || fail "still on the sign-in form after signing in"
grep -q '"email": "demo@glaze.test"' "$hub_json" || fail "hub.json lacks the e-mail: $(cat "$hub_json")"
[ "$(stat -c %a "$hub_json")" = 600 ] || fail "hub.json is readable by others ($(stat -c %a "$hub_json"))"
e2e_stop_hub

step "restart: signed in at once"
: >"$e2e_work/service.log"
e2e_start_hub "$app"
# The catalogue kept at sign-in has not changed, so the service answers that it has not.
e2e_wait_for 10 'grep -q "GET /v1/account/licenses 304" "$e2e_work/service.log"' || fail "no start-up refresh naming the kept catalogue"
e2e_shot
! e2e_is_button 400 488 || fail "the sign-in form came back after a restart"
e2e_stop_hub

step "a session the service ended: back to the form, file gone"
curl -s -d '' -H "X-Admin-Secret: $admin_secret" "$api/admin/expire-tokens" >/dev/null
e2e_start_hub "$app"
e2e_wait_for 10 'grep -q "GET /v1/account/licenses 401" "$e2e_work/service.log"' || fail "no refresh after the tokens expired"
e2e_wait_for 10 'e2e_shot && e2e_is_button 400 488' || fail "the sign-in form did not come back ($(e2e_pixel 400 488))"
[ ! -e "$hub_json" ] || fail "hub.json survived a rejected session"
e2e_stop_hub

token_leak=$(grep -E '[0-9a-f]{32}' "$e2e_work/hub.out" || true)
[ -z "$token_leak" ] || fail "the Hub printed something token-like: $token_leak"

echo "ok: sign-in journey"
