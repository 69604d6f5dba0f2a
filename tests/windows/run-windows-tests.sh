#!/usr/bin/env bash
# The cross-built platform tests under Wine, in one fresh prefix: registry, elevated
# installer runs, our NSIS installers and the data folders. The local account service
# serves the downloads of the install-flow test over loopback.
#   run-windows-tests.sh <hub_windows_tests.exe> <folder of the NSIS installers> <glaze-account-service> [gtest arguments]
set -u
tests=$1 packaging=$2 service=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
service_pid=""
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

for f in "$tests" "$packaging/GlazeDemoSetup.exe" "$packaging/GlazeHubSetup.exe"; do
    [ -f "$f" ] || fail "missing $f: run scripts/build-windows.sh"
done

mkdir -p "$work/files"
echo '{ "accounts": [], "catalogue": [] }' >"$work/data.json"
"$service" --port 0 --port-file "$work/port" --data "$work/data.json" --files "$work/files" >"$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || fail "the account service did not start: $(cat "$work/service.out")"

# Wine's WinINet honours http_proxy; loopback must stay loopback.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY

"$here/../../scripts/wine-run.sh" --timeout 240 \
    --path HUB_TEST_FILES="$work/files" HUB_TEST_FILES_URL="http://127.0.0.1:$(cat "$work/port")/files" \
    --path HUB_TEST_PACKAGING="$(cd "$packaging" && pwd)" \
    "$tests" "$@"
