#!/usr/bin/env bash
# The command line against the local account service, row by row: the arguments, the
# exit code, what reaches stdout and stderr, and what it did to hub.json and to the
# registry stand-in. Then the log and the support file of that journey: entries as the
# README lists them, no token anywhere in their bytes, e-mail and key masked.
#   command-line.sh <GlazeHub> <glaze-account-service> <repo root>
# shellcheck disable=SC2016  # e2e_wait_for evaluates its condition itself
set -u
app=$1 service=$2 repo=$3
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"

e2e_new_user
# The command line needs no display; a stray one must not be what makes it work.
unset DISPLAY WAYLAND_DISPLAY
data=$e2e_work/account.json
cp "$repo/tools/account-service/demo-account.json" "$data"
e2e_start_service "$service" "$data" "$repo/tools/account-service/demo-installer"
export GV_DEMO_INSTALL_LOG=$e2e_work/installer.log
log_file=$XDG_CONFIG_HOME/VocalGlaze/hub.log

registry_version() {
    [ -f "$GV_HUB_REGISTRY" ] || return 0
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["64"].get("HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version", ""))' "$GV_HUB_REGISTRY"
}

# [row_stdin=FILE] row NAME CODE STDOUT STDERR SESSION VERSION -- ARGUMENTS...
#   STDOUT, STDERR: an extended regular expression one line must match; "-" for no output.
#   A run that fails writes exactly one line to stderr; one that succeeds writes none
#   (e2e_check_run).
#   SESSION: "yes" or "no" for hub.json afterwards; VERSION: the registry stand-in's value.
#   Standard input is row_stdin's file, or empty.
row() {
    local name=$1 code=$2 out=$3 err=$4 session=$5 version=$6
    shift 7
    step "$name: $*"
    "$app" "$@" <"${row_stdin:-/dev/null}" >"$e2e_work/out" 2>"$e2e_work/err"
    e2e_check_run "$name" "$code" $? "$out" "$err" "$e2e_work/out" "$e2e_work/err"

    case $session in
        yes) [ -s "$hub_json" ] || fail "$name: no hub.json" ;;
        no) [ ! -e "$hub_json" ] || fail "$name: hub.json is there" ;;
    esac
    [ "$(registry_version)" = "$version" ] || fail "$name: the registry holds '$(registry_version)', expected '$version'"
}

#   name                          code stdout                                            stderr                     session version
row "help"                         0 '^  --status \[--json\]'                          -                           no  ""  -- --help
row "unknown argument"             2 -                                                 'Unknown argument: --nope'  no  ""  -- --nope
row "two commands"                 2 -                                                 'One command at a time'     no  ""  -- --status --sign-out
row "status before signing in"     3 -                                                 '^Not signed in'            no  ""  -- --status
row "status --json signed out"     3 '"signed_in": false'                              '^Not signed in'            no  ""  -- --status --json
row "sign-in, not an address"      2 -                                                 'e-mail address'            no  ""  -- --sign-in demo.glaze.test '#1001'
row "sign-in, wrong code"          1 -                                                 '^Not accepted: '           no  ""  -- --sign-in demo@glaze.test '#9999'
# The code kept out of the arguments, which every user can read in the process list.
row "sign-in, no code anywhere"    2 -                                                 'GV_HUB_SIGN_IN_CODE'       no  ""  -- --sign-in demo@glaze.test
row "sign-in, nothing on stdin"    2 -                                                 'standard input'            no  ""  -- --sign-in demo@glaze.test -
printf '#9999\n' >"$e2e_work/code"
row_stdin=$e2e_work/code \
row "sign-in, wrong code on stdin" 1 -                                                 '^Not accepted: '           no  ""  -- --sign-in demo@glaze.test -
GV_HUB_SIGN_IN_CODE=VGLZ-DEMO-0000-0001 \
row "sign-in, key from the environment" 0 '^Signed in as demo@glaze.test\.$'          -                           yes ""  -- --sign-in demo@glaze.test
token=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["session"])' "$hub_json")
[ -n "$token" ] || fail "hub.json holds no session"
row "sign-out"                     0 '^Signed out\.$'                                  -                           no  ""  -- --sign-out
row "sign-out again"               0 '^Not signed in\.$'                               -                           no  ""  -- --sign-out

step "on a terminal the code is asked for and not shown"
if command -v script >/dev/null; then
    # The code comes once the prompt has turned the terminal's echo off, as a person types it.
    { sleep 1; printf 'VGLZ-DEMO-0000-0001\n'; } | script -qec "$app --sign-in demo@glaze.test -" /dev/null >"$e2e_work/tty" 2>&1 \
        || fail "the sign-in on a terminal failed: $(cat -v "$e2e_work/tty")"
    grep -aq 'Order number or license key: ' "$e2e_work/tty" || fail "no prompt on the terminal: $(cat -v "$e2e_work/tty")"
    grep -aq 'Signed in as demo@glaze.test' "$e2e_work/tty" || fail "not signed in from the terminal: $(cat -v "$e2e_work/tty")"
    grep -aq 'DEMO-0000' "$e2e_work/tty" && fail "the terminal showed the key: $(cat -v "$e2e_work/tty")"
    "$app" --sign-out >/dev/null || fail "could not sign out after the terminal's sign-in"
fi

printf '#1001\r\n' >"$e2e_work/code"
row_stdin=$e2e_work/code \
row "sign-in with an order on stdin" 0 '^Signed in as demo@glaze.test\.$'             -                           yes ""  -- --sign-in ' demo@glaze.test ' -
token=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["session"])' "$hub_json")
row "status before the install"    0 '^vocalglaze +Glaze +installed - +latest 0\.4\.2 +not installed$' -          yes ""  -- --status
row "status --json"                0 '"update_available": false'                       -                           yes ""  -- --status --json
python3 -c '
import json, sys
status = json.load(open(sys.argv[1]))
assert status["signed_in"] and status["email"] == "demo@glaze.test", status
ids = [p["id"] for p in status["products"]]
assert ids == ["vocalglaze", "hub"], ids
assert status["products"][0]["installed"] == "" and status["products"][0]["latest"] == "0.4.2", status
' "$e2e_work/out" || fail "status --json: $(cat "$e2e_work/out")"
row "install of an unknown id"     1 -                                                 'no product with the id "nothing"' yes "" -- --install nothing
row "install of an announced one"  1 -                                                 'no product with the id "glaze-eq"' yes "" -- --install glaze-eq
GV_DEMO_INSTALL_SECONDS=1 \
row "install"                      0 '^Installed Glaze 0\.4\.2\.$'                     -                           yes 0.4.2 -- --install vocalglaze --no-model
grep -q '^Glaze: installing$' "$e2e_work/out" || fail "install: no plain progress line on stdout: $(cat "$e2e_work/out")"
[ "$(cat "$GV_DEMO_INSTALL_LOG")" = "/S" ] || fail "install: the installer was not run once with /S: $(cat "$GV_DEMO_INSTALL_LOG")"
[ -d "$HOME/.vst3/GLAZE.vst3" ] || fail "install: no plug-in bundle"
ls "$TMPDIR/VocalGlazeHub" 2>/dev/null | grep -q . && fail "install: the download was left behind"
row "status after the install"     0 '^vocalglaze +Glaze +installed 0\.4\.2 +latest 0\.4\.2 +up to date$' -     yes 0.4.2 -- --status
row "update-all, nothing to do"    0 '^Everything is up to date\.$'                    -                           yes 0.4.2 -- --update-all

# studio_hub VERSION POLICY: the catalogue's Hub at VERSION, and the machine's HubUpdates
# policy set to POLICY ("-" for none).
studio_hub() {
    python3 - "$data" "$GV_HUB_REGISTRY" "$1" "$2" <<'PYTHON' || fail "could not set the studio's policy"
import json, sys
data = json.load(open(sys.argv[1]))
for product in data["catalogue"]:
    if product["id"] == "hub":
        product["version"] = sys.argv[3]
        product["downloads"] = {"windows": {"file": "GlazeSetup.exe"}}
json.dump(data, open(sys.argv[1], "w"), indent=4)
registry = json.load(open(sys.argv[2]))
path = "HKEY_LOCAL_MACHINE\\Software\\Policies\\VocalGlaze\\GlazeHub\\HubUpdates"
if sys.argv[4] == "-":
    registry["64"].pop(path, None)
else:
    registry["64"][path] = int(sys.argv[4])
json.dump(registry, open(sys.argv[2], "w"))
PYTHON
}

step "a new Hub, in a studio that deploys the Hub itself (HubUpdates = 0 for the machine)"
studio_hub 0.6.0 0
row "update-all, Hub updates managed" 0 '^A new Glaze Hub is out \(v0\.6\.0\); your studio manages its updates\.$' - yes 0.4.2 -- --update-all
grep -q '^Everything is up to date\.$' "$e2e_work/out" || fail "update-all under the policy: the products were not reported: $(cat "$e2e_work/out")"
row "install hub, Hub updates managed" 1 -                                      "^Glaze Hub: Your studio manages Glaze Hub's updates\.\$"  yes 0.4.2 -- --install hub
studio_hub 0.5.1 -

step "the catalogue moves on to 0.4.3"
sed -i 's/"version": "0.4.2"/"version": "0.4.3"/' "$data"
GV_DEMO_VERSION=0.4.3 \
row "update-all"                   0 '^Installed Glaze 0\.4\.3\.$'                     -                           yes 0.4.3 -- --update-all --no-model

step "a second copy: the command line waits for nobody"
# A display for the window alone; the command line keeps running without one.
e2e_start_display
display=$DISPLAY
unset DISPLAY
: >"$GV_DEMO_INSTALL_LOG"
# Its installer waits until the other copies have been turned away.
GV_DEMO_INSTALL_UNTIL=$e2e_work/first-may-finish GV_DEMO_VERSION=0.4.3 "$app" --install vocalglaze --no-model >"$e2e_work/first.out" 2>&1 &
first=$!
e2e_pids+=($first)
e2e_wait_for 20 '[ -s "$GV_DEMO_INSTALL_LOG" ]' || fail "the first copy never ran its installer: $(cat "$e2e_work/first.out")"
row "a second copy running"        5 -                                                 'already running'           yes 0.4.3 -- --status
DISPLAY=$display timeout 30 "$app" >"$e2e_work/window.out" 2>&1
window_code=$?
[ "$window_code" -eq 5 ] || fail "the window started while a command ran (exit $window_code): $(cat "$e2e_work/window.out")"
grep -q 'already running' "$e2e_work/window.out" || fail "the window did not say why: $(cat "$e2e_work/window.out")"
touch "$e2e_work/first-may-finish"
wait "$first" || fail "the first copy failed: $(cat "$e2e_work/first.out")"

step "the support file"
zip=$e2e_work/support.zip
row "support file"                 0 "^Support file saved: $zip\$"                     -                           yes 0.4.3 -- --support-file "$zip"
row "support file, not over another" 1 -                                               'already exists'            yes 0.4.3 -- --support-file "$zip"
python3 -m zipfile -e "$zip" "$e2e_work/unzipped" || fail "the support file is not a zip"
[ "$(cd "$e2e_work/unzipped" && ls | tr '\n' ' ')" = "hub.log report.txt " ] || fail "support file entries: $(ls "$e2e_work/unzipped")"
report=$e2e_work/unzipped/report.txt
for line in '^Glaze Hub 0\.5\.1$' '^System: ' '^Display: ' '^Account: signed in as d\*\*\*@glaze\.test$' \
            '^  vocalglaze  0\.4\.3  released$' '^  hub  0\.5\.1  released' \
            '^  64  HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version  0\.4\.3$' '^  32  HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version  \(none\)$' \
            '^VST3 folder: ' '^Plug-in bundle: .*GLAZE\.vst3 \(present\)$' '^Voice model \(not present\):$'; do
    grep -Eq -- "$line" "$report" || fail "the report has no line matching '$line':
$(cat "$report")"
done
# The log went on after the zip was written.
head -c "$(stat -c %s "$e2e_work/unzipped/hub.log")" "$log_file" | cmp -s - "$e2e_work/unzipped/hub.log" || fail "the zip's log is not the log"

step "the log: every request, every step, and nothing secret"
for line in 'started on the command line: --install' 'POST /v1/account/login 200 in [0-9]+ ms' 'GET /v1/account/licenses 200 in [0-9]+ ms' \
            'sign-in as d\*\*\*@glaze\.test with key VGLZ-\*\*\*\*-\*\*\*\*-0001' 'sign-in as d\*\*\*@glaze\.test with an order number' \
            'install vocalglaze started from http://127\.0\.0\.1:[0-9]+/files/GlazeSetup\.exe' 'vocalglaze: downloaded [0-9]+ bytes' \
            'running the installer elevated' 'install vocalglaze done' 'command line failed: Not accepted'; do
    grep -Eq -- "$line" "$log_file" || fail "the log has no line matching '$line':
$(cat "$log_file")"
done
for secret in "$token" demo@glaze.test VGLZ-DEMO-0000-0001 '#1001' '#9999'; do
    for file in "$log_file" "$zip" "$e2e_work/unzipped/hub.log" "$report"; do
        grep -qaF -- "$secret" "$file" && fail "'$secret' is in $(basename "$file")"
    done
done

step "the service says the session has ended"
curl -s -d '' -H "X-Admin-Secret: $admin_secret" "$api/admin/expire-tokens" >/dev/null || fail "could not expire the tokens"
row "status, session ended"        3 -                                                 'session has ended'         no  0.4.3 -- --status
row "sign-in again"                0 '^Signed in as'                                   -                           yes 0.4.3 -- --sign-in demo@glaze.test '#1001'

step "no connection: the kept catalogue and the kept installer carry on"
GV_HUB_API=http://127.0.0.1:9 \
row "status, nothing listening"    0 '^Offline · catalogue of [0-9]+ [A-Z][a-z]+$'     -                           yes 0.4.3 -- --status
grep -Eq '^vocalglaze +Glaze +installed 0\.4\.3 +latest 0\.4\.3 +up to date$' "$e2e_work/out" || fail "status offline: no products: $(cat "$e2e_work/out")"
GV_HUB_API=http://127.0.0.1:9 \
row "status --json, offline"       0 '"offline": true'                                 -                           yes 0.4.3 -- --status --json
python3 -c '
import json, sys
status = json.load(open(sys.argv[1]))
assert status["offline"] and status["catalogue_signed"] and status["catalogue_date"], status
assert [p["id"] for p in status["products"]] == ["vocalglaze", "hub"], status
' "$e2e_work/out" || fail "status --json offline: $(cat "$e2e_work/out")"
: >"$GV_DEMO_INSTALL_LOG"
GV_HUB_API=http://127.0.0.1:9 GV_DEMO_VERSION=0.4.3 \
row "install, nothing listening"   0 '^Installed Glaze 0\.4\.3\.$'                     -                           yes 0.4.3 -- --install vocalglaze --no-model
[ "$(cat "$GV_DEMO_INSTALL_LOG")" = "/S" ] || fail "install offline: the kept installer did not run: $(cat "$GV_DEMO_INSTALL_LOG")"
grep -q 'vocalglaze: using the kept installer' "$log_file" || fail "install offline: the log does not say the kept installer was used"
mv "$XDG_CONFIG_HOME/VocalGlaze/Installers" "$e2e_work/installers-aside"
GV_HUB_API=http://127.0.0.1:9 \
row "install offline, none kept"   4 -                                                 'No connection'             yes 0.4.3 -- --install vocalglaze --no-model
mv "$e2e_work/installers-aside" "$XDG_CONFIG_HOME/VocalGlaze/Installers"
mv "$XDG_CONFIG_HOME/VocalGlaze/catalogue.json" "$e2e_work/catalogue-aside.json"
GV_HUB_API=http://127.0.0.1:9 \
row "status, nothing kept either"  4 -                                                 '^No connection'            yes 0.4.3 -- --status
mv "$e2e_work/catalogue-aside.json" "$XDG_CONFIG_HOME/VocalGlaze/catalogue.json"

step "the window and the command line are running copies of one Hub"
DISPLAY=$display e2e_start_hub "$app"
row "the window is open"           5 -                                                 'already running'           yes 0.4.3 -- --install vocalglaze --no-model
e2e_stop_hub

step "a file that is only as large as the model is not the model"
models=$HOME/Documents/VocalGlaze/models
mkdir -p "$models" && truncate -s 100000001 "$models/ggml-base.en.bin"
# The stand-in's address has nothing listening: the fetch fails, and reaches no further.
GV_DEMO_VERSION=0.4.3 \
row "install, a large file in the model's place" 1 '^Fetching the voice model' '^Voice model: '  yes 0.4.3 -- --install vocalglaze

step "a voice model already in place is not fetched again"
e2e_voice_model_in_place
GV_DEMO_VERSION=0.4.3 \
row "install, model present"       0 '^Installed Glaze 0\.4\.3\.$'                     -                           yes 0.4.3 -- --install vocalglaze
grep -q 'voice model' "$e2e_work/out" && fail "install, model present: the model was fetched: $(cat "$e2e_work/out")"

step "a terminal gets a bar that redraws in place, and no plain lines"
if command -v script >/dev/null; then
    GV_DEMO_INSTALL_SECONDS=1 script -qec "$app --install vocalglaze --no-model" /dev/null >"$e2e_work/tty" 2>&1 \
        || fail "the install on a terminal failed: $(cat "$e2e_work/tty")"
    grep -aq $'\r''Glaze  \[#' "$e2e_work/tty" || fail "no progress bar on the terminal: $(cat -v "$e2e_work/tty")"
    grep -aq '^Glaze: installing' "$e2e_work/tty" && fail "plain progress lines on a terminal: $(cat -v "$e2e_work/tty")"
fi

step "update-all with two products: one after another, in the catalogue's order"
python3 - "$data" "$GV_HUB_REGISTRY" <<'PYTHON' || fail "could not add a second product"
import json, sys
account = json.load(open(sys.argv[1]))
for product in account["catalogue"]:
    if product["id"] == "vocalglaze":
        product["version"] = "0.4.4"
    if product["id"] == "glaze-tune":
        product.pop("status")
        product["version"] = "1.0"
        product["downloads"] = {"windows": {"file": "GlazeSetup.exe"}}
json.dump(account, open(sys.argv[1], "w"))
registry = json.load(open(sys.argv[2]))
registry["64"]["HKEY_LOCAL_MACHINE\\Software\\GLAZE TUNE\\Version"] = "0.9"
json.dump(registry, open(sys.argv[2], "w"))
PYTHON
GV_DEMO_VERSION=0.4.4 \
row "update-all, two products"     0 '^Installed GLAZE TUNE 1\.0\.$'                  -                           yes 0.4.4 -- --update-all --no-model
order=$(grep -E '^Install(ing|ed) ' "$e2e_work/out" | tr '\n' '|')
[ "$order" = "Installing Glaze 0.4.4...|Installed Glaze 0.4.4.|Installing GLAZE TUNE 1.0...|Installed GLAZE TUNE 1.0.|" ] \
    || fail "update-all did not run its products one after another: $(cat "$e2e_work/out")"

step "roll back: from the installer kept of the version before, with no download"
installers=$XDG_CONFIG_HOME/VocalGlaze/Installers
row "roll back without an id"      2 -                                                 '^--roll-back needs a value' yes 0.4.4 -- --roll-back
row "roll back of an unknown id"   1 -                                                 'no product with the id "nothing"' yes 0.4.4 -- --roll-back nothing
# The same bytes under every version so far: nothing earlier to go back to.
row "roll back, nothing earlier"   1 -                                                 'No earlier version'        yes 0.4.4 -- --roll-back vocalglaze --no-model
# An earlier release's installer as an update would have kept it: other bytes, its digest and version in its name.
current=$(cd "$installers" && ls | grep '^vocalglaze\.' | head -n 1)
{ cat "$installers/$current"; echo "# 0.4.3"; } >"$e2e_work/earlier"
earlier=$installers/vocalglaze.$(sha256sum "$e2e_work/earlier" | cut -c1-64).0.4.3
install -m 600 "$e2e_work/earlier" "$earlier"
downloads=$(grep -c 'bytes in' "$log_file")
: >"$GV_DEMO_INSTALL_LOG"
GV_DEMO_VERSION=0.4.3 \
row "roll back"                    0 '^Rolled back Glaze to 0\.4\.3\.$'                -                           yes 0.4.3 -- --roll-back vocalglaze --no-model
[ "$(cat "$GV_DEMO_INSTALL_LOG")" = "/S" ] || fail "roll back: the earlier installer was not run once with /S: $(cat "$GV_DEMO_INSTALL_LOG")"
[ "$(grep -c 'bytes in' "$log_file")" = "$downloads" ] || fail "roll back: something was downloaded"
grep -q 'roll back vocalglaze to 0.4.3 started from the kept installer' "$log_file" || fail "roll back: the log does not say so"
[ -f "$earlier" ] && [ -f "$installers/$current" ] || fail "roll back: both installers should stay kept: $(ls "$installers")"
row "status after the roll back"   0 '^vocalglaze +Glaze +installed 0\.4\.3 +latest 0\.4\.4 +update available$' - yes 0.4.3 -- --status
GV_DEMO_VERSION=0.4.4 \
row "update again"                 0 '^Installed Glaze 0\.4\.4\.$'                     -                           yes 0.4.4 -- --update-all --no-model
echo "# changed" >>"$earlier"
: >"$GV_DEMO_INSTALL_LOG"
row "roll back, tampered"          1 '^Rolling back Glaze to 0\.4\.3'                   'gone or was changed'       yes 0.4.4 -- --roll-back vocalglaze --no-model
[ ! -s "$GV_DEMO_INSTALL_LOG" ] || fail "roll back, tampered: an installer ran"
[ ! -e "$earlier" ] || fail "roll back, tampered: the changed installer is still kept"

step "uninstall: the product's own uninstaller, from its entry; the kept installer stays"
row "uninstall without an id"      2 -                                                 '^--uninstall needs a value' yes 0.4.4 -- --uninstall
row "--with-model with an install" 2 -                                                 'does not go with --install' yes 0.4.4 -- --install vocalglaze --with-model
row "uninstall of the Hub"         1 -                                                 "Windows' own settings"     yes 0.4.4 -- --uninstall hub
: >"$GV_DEMO_INSTALL_LOG"
# The demo uninstaller returns at once and takes the entry away two seconds later.
GV_DEMO_UNINSTALL_SECONDS=2 \
row "uninstall"                    0 '^Glaze is uninstalled\.$'                        -                           yes ""  -- --uninstall vocalglaze
grep -q '^Uninstalling Glaze\.\.\.$' "$e2e_work/out" || fail "uninstall: it did not say what it was doing: $(cat "$e2e_work/out")"
[ "$(cat "$GV_DEMO_INSTALL_LOG")" = "uninstall /S" ] || fail "uninstall: the uninstaller was not run once with /S: $(cat "$GV_DEMO_INSTALL_LOG")"
[ ! -e "$HOME/.vst3/GLAZE.vst3" ] || fail "uninstall: the plug-in bundle is still there"
[ -f "$models/ggml-base.en.bin" ] || fail "uninstall: the voice model went without --with-model"
ls "$installers" | grep -q '^vocalglaze\.' || fail "uninstall: the kept installer went: $(ls "$installers")"
row "uninstall, nothing installed" 1 -                                                 'not installed here'        yes ""  -- --uninstall vocalglaze
downloads=$(grep -c 'bytes in' "$log_file")
GV_DEMO_VERSION=0.4.4 \
row "install again"                0 '^Installed Glaze 0\.4\.4\.$'                     -                           yes 0.4.4 -- --install vocalglaze --no-model
[ "$(grep -c 'bytes in' "$log_file")" = "$downloads" ] || fail "install again: it downloaded what was kept"
GV_DEMO_UNINSTALL_SECONDS=0 \
row "uninstall --with-model"       0 '^Glaze is uninstalled\.$'                        -                           yes ""  -- --uninstall vocalglaze --with-model
[ ! -e "$models/ggml-base.en.bin" ] || fail "uninstall --with-model: the voice model is still there"

echo "ok: command line"
