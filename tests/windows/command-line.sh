#!/usr/bin/env bash
# The command line's core rows through the Windows build under Wine: the console program
# beside GlazeHub.exe signs in against the local account service, reports, installs the
# NSIS demo installer and signs out; its words reach the caller's console and its exit
# code reaches the caller, Wine's own launcher and cmd alike.
#   command-line.sh <GlazeHubCli.exe> <GlazeDemoSetup.exe> <glaze-account-service>
set -u
cli=$1 setup=$2 service=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
source "$here/../e2e/lib.sh"
# shellcheck source=scripts/wine-env.sh
source "$here/../../scripts/wine-env.sh"

trap 'wine_stop; e2e_cleanup' EXIT
# Wine's network layer honours http_proxy; loopback must stay loopback.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY

installed_version() { wine reg query 'HKLM\Software\VOCALGLAZE' /v Version /reg:64 2>/dev/null | tr -d '\r' | awk '/Version/ { print $3 }'; }

mkdir -p "$e2e_work/files"
cp "$setup" "$e2e_work/files/GlazeDemoSetup.exe"
cat >"$e2e_work/data.json" <<'JSON'
{
    "accounts": [ { "email": "demo@glaze.test", "orders": [ "#1001" ] } ],
    "catalogue": [
        { "id": "vocalglaze", "name": "VOCALGLAZE", "version": "0.4.2", "tagline": "All-in-one vocal chain",
          "downloads": { "windows": { "file": "GlazeDemoSetup.exe" } } }
    ]
}
JSON
e2e_start_display
e2e_start_service "$service" "$e2e_work/data.json" "$e2e_work/files"
wine_use_prefix "$e2e_work/prefix"
wine_boot 120 || fail "no Wine prefix"
# The demo installer is signed by the demo maker, under a root a customer's machine would
# trust as it trusts the maker's.
wine_trust_root "$here/../../tools/account-service/keys/demo-root.crt" || fail "the prefix does not trust the demo root"
session_file() { ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/VocalGlaze/hub.json 2>/dev/null; }

# [row_stdin=FILE] row NAME CODE STDOUT STDERR -- ARGUMENTS...   (checked as e2e_check_run says)
row() {
    local name=$1 code=$2 out=$3 err=$4
    shift 5
    step "$name: $*"
    timeout 120 wine "$cli" "$@" <"${row_stdin:-/dev/null}" >"$e2e_work/out" 2>"$e2e_work/err"
    local got=$?
    tr -d '\r' <"$e2e_work/out" >"$e2e_work/out.txt"
    tr -d '\r' <"$e2e_work/err" >"$e2e_work/err.txt"
    e2e_check_run "$name" "$code" "$got" "$out" "$err" "$e2e_work/out.txt" "$e2e_work/err.txt"
}

row "help"                      0 '^  --install ID'                                 -                  -- --help
row "unknown argument"          2 -                                                 'Unknown argument' -- --nope
row "status before signing in"  3 -                                                 '^Not signed in'   -- --status
row "sign-in, wrong code"       1 -                                                 '^Not accepted'    -- --sign-in demo@glaze.test '#9999'
[ -z "$(session_file)" ] || fail "a refused sign-in left a session file"
GV_HUB_SIGN_IN_CODE='#9999' \
row "sign-in, code in the environment" 1 -                                          '^Not accepted'    -- --sign-in demo@glaze.test
row "sign-in, nothing on stdin" 2 -                                                 'standard input'   -- --sign-in demo@glaze.test -
printf '#1001\r\n' >"$e2e_work/code"
row_stdin=$e2e_work/code \
row "sign-in, code on stdin"    0 '^Signed in as demo@glaze.test\.$'                -                  -- --sign-in demo@glaze.test -
[ -n "$(session_file)" ] || fail "no hub.json in the roaming application-data folder"
row "status"                    0 '^vocalglaze +Glaze +installed - +latest 0\.4\.2 +not installed$' - -- --status
row "install"                   0 '^Installed Glaze 0\.4\.2\.$'                     -                  -- --install vocalglaze --no-model
[ "$(installed_version)" = 0.4.2 ] || fail "install: the 64-bit registry holds '$(installed_version)'"
row "status after the install"  0 '^vocalglaze +Glaze +installed 0\.4\.2 +latest 0\.4\.2 +up to date$' - -- --status

step "a new Hub, in a studio that deploys the Hub itself: HubUpdates = 0 for the machine, set by reg.exe"
policy_key='HKLM\Software\Policies\VocalGlaze\GlazeHub'
wine reg add "$policy_key" /v HubUpdates /t REG_DWORD /d 0 /f /reg:64 >/dev/null 2>&1 || fail "could not set the policy"
cp "$e2e_work/data.json" "$e2e_work/data.before.json"
/usr/bin/python3 - "$e2e_work/data.json" <<'PYTHON' || fail "could not add a newer Hub to the catalogue"
import json, sys
data = json.load(open(sys.argv[1]))
data["catalogue"].append({"id": "hub", "name": "GLAZE HUB", "version": "0.6.0"})
json.dump(data, open(sys.argv[1], "w"), indent=4)
PYTHON
row "update-all, Hub updates managed" 0 '^A new Glaze Hub is out \(v0\.6\.0\); your studio manages its updates\.$' - -- --update-all
wine reg delete "$policy_key" /f /reg:64 >/dev/null 2>&1
cp "$e2e_work/data.before.json" "$e2e_work/data.json"
# With no connection the kept catalogue and the kept installer carry on, and the kept
# installer passes the signer check again before it runs.
GV_HUB_API=http://127.0.0.1:9 \
row "status, no connection"     0 '^Offline · catalogue of [0-9]+ [A-Z][a-z]+$'    -                  -- --status
GV_HUB_API=http://127.0.0.1:9 \
row "reinstall, no connection"  0 '^Installed Glaze 0\.4\.2\.$'                     -                  -- --install vocalglaze --no-model
grep -q 'vocalglaze: using the kept installer' "$(dirname "$(session_file)")/hub.log" || fail "reinstall offline: the kept installer was not used"
rm -f "$(dirname "$(session_file)")/catalogue.json"
GV_HUB_API=http://127.0.0.1:9 \
row "no connection, none kept"  4 -                                                 '^No connection'   -- --status

step "cmd waits for the program, shows its words and hands on its exit code"
printf '@echo off\r\n"%s" --nope\r\necho code=%%ERRORLEVEL%%\r\n"%s" --sign-out\r\necho code=%%ERRORLEVEL%%\r\n' \
    "$(wine_path "$cli")" "$(wine_path "$cli")" >"$e2e_work/rows.bat"
timeout 120 wine cmd /c "$(wine_path "$e2e_work/rows.bat")" >"$e2e_work/cmd.out" 2>&1
tr -d '\r' <"$e2e_work/cmd.out" >"$e2e_work/cmd.txt"
grep -q 'Unknown argument: --nope' "$e2e_work/cmd.txt" || fail "cmd: the error line did not reach the console: $(cat "$e2e_work/cmd.txt")"
grep -q '^code=2$' "$e2e_work/cmd.txt" || fail "cmd: exit code 2 did not reach it: $(cat "$e2e_work/cmd.txt")"
grep -q '^Signed out\.$' "$e2e_work/cmd.txt" || fail "cmd: no output of the sign-out: $(cat "$e2e_work/cmd.txt")"
grep -q '^code=0$' "$e2e_work/cmd.txt" || fail "cmd: exit code 0 did not reach it: $(cat "$e2e_work/cmd.txt")"
[ -z "$(session_file)" ] || fail "the sign-out left hub.json"

echo "ok: command line under Wine"
