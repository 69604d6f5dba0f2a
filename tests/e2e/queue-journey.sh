#!/usr/bin/env bash
# Two installs asked for at once with the real Hub: the second waits as Queued, Cancel ends
# the first while it downloads, and the second then installs on its own.
#   queue-journey.sh <GlazeHub> <glaze-account-service> <repo root>
# shellcheck disable=SC2016  # e2e_wait_for evaluates its condition itself
set -u
app=$1 service=$2 repo=$3
source "$(dirname "$0")/lib.sh"

e2e_new_user
e2e_voice_model_in_place
e2e_start_display

# A download host that sends half of an installer and then nothing, so that its download
# is still running when Cancel is pressed.
python3 - "$e2e_work/stall-port" <<'PYTHON' &
import http.server, sys, time

class Stall(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "400000")
        self.end_headers()
        self.wfile.write(b"#" * 200000)
        self.wfile.flush()
        time.sleep(60)

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Stall)
server.daemon_threads = True
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.replace(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
PYTHON
e2e_pids+=($!)
e2e_wait_for 10 '[ -s "$e2e_work/stall-port" ]' || fail "the stalling download host did not start"

# The demo catalogue, with a second released product whose installer comes from that host.
data=$e2e_work/account.json
python3 - "$repo/tools/account-service/demo-account.json" "$data" "$(cat "$e2e_work/stall-port")" <<'PYTHON' || fail "could not write the catalogue"
import json, sys
account = json.load(open(sys.argv[1]))
for product in account["catalogue"]:
    if product["id"] == "glaze-tune":
        product.pop("status")
        product["version"] = "1.0"
        product["downloads"] = {"windows": {"url": "http://127.0.0.1:%s/TuneSetup.exe" % sys.argv[3], "sha256": "a" * 64}}
json.dump(account, open(sys.argv[2], "w"))
PYTHON
e2e_start_service "$service" "$data" "$repo/tools/account-service/demo-installer"
export GV_DEMO_INSTALL_LOG=$e2e_work/installer.log
log_file=$XDG_CONFIG_HOME/VocalGlaze/hub.log

step "sign in, My products: two cards offer Install"
e2e_start_hub "$app"
e2e_sign_in_demo
# The catalogue's arrival at the service is not yet the signed-in frame on a busy machine:
# a click that lands on the sign-in screen is asked again until My products shows.
e2e_wait_for 20 'e2e_click 118 167; e2e_shot && e2e_rail_entry_selected 167' || fail "My products is not the page shown ($(e2e_pixel 22 167))"
e2e_wait_for 10 'e2e_shot && e2e_is_button 350 408' || fail "no Install button on the first card ($(e2e_pixel 350 408))"
e2e_is_button 616 408 || fail "no Install button on the second card ($(e2e_pixel 616 408))"

step "Install the second, then the first: the first waits as Queued"
e2e_click 616 396
e2e_wait_for 10 'grep -q "install glaze-tune started" "$log_file"' || fail "the second card's install did not start"
e2e_click 350 396
e2e_wait_for 5 'grep -q "vocalglaze queued" "$log_file"' || fail "the first card's install was not queued: $(tail -n 5 "$log_file")"
e2e_shot
e2e_is_button 350 408 && fail "the queued card still shows a primary button"
[ -s "$GV_DEMO_INSTALL_LOG" ] && fail "an installer ran while the download was still going"

step "Cancel the running download: the queued install starts"
e2e_click 760 422
e2e_wait_for 5 'grep -q "glaze-tune: cancelled by the user" "$log_file"' || fail "Cancel did not reach the job: $(tail -n 5 "$log_file")"
e2e_wait_for 15 '[ -s "$GV_DEMO_INSTALL_LOG" ]' || fail "the queued install never ran its installer: $(tail -n 5 "$log_file")"
e2e_wait_for 15 '[ -s "$GV_HUB_REGISTRY" ]' || fail "the queued installer left no version behind"
grep -q "install glaze-tune failed: Cancelled." "$log_file" || fail "the cancelled job did not end as cancelled"
e2e_wait_for 5 'e2e_shot && e2e_is_button 616 408' || fail "the cancelled card does not offer Install again ($(e2e_pixel 616 408))"

echo "ok: queue journey"
