#!/usr/bin/env bash
# The cross-built platform tests under Wine, in one fresh prefix: registry, elevated
# installer runs, our NSIS installers, the data folders and the network transport. The
# local account service serves the downloads of the install-flow test over loopback, and
# openssl's test server the HTTPS of the certificate test, with a root made here.
#   run-windows-tests.sh <hub_windows_tests.exe> <folder of the NSIS installers> <glaze-account-service> [gtest arguments]
set -u
tests=$1 packaging=$2 service=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
service_pid="" tls_pid=""
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    [ -n "$tls_pid" ] && kill "$tls_pid" 2>/dev/null && wait "$tls_pid" 2>/dev/null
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

# A root, a server certificate it signed for 127.0.0.1, and an unrelated root.
tls=$work/tls
mkdir -p "$tls/www"
echo "hello over tls" >"$tls/www/hello"
echo "subjectAltName=IP:127.0.0.1" >"$tls/ext"
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
{
    openssl req -x509 $ec -keyout "$tls/root.key" -out "$tls/root.pem" -days 2 -subj /CN=Glaze-Hub-Wine-Root &&
    openssl req -x509 $ec -keyout "$tls/other.key" -out "$tls/other.pem" -days 2 -subj /CN=Glaze-Hub-Other-Root &&
    openssl req $ec -keyout "$tls/server.key" -out "$tls/server.csr" -subj /CN=glaze-hub-wine-server &&
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/root.pem" -CAkey "$tls/root.key" -CAcreateserial -days 2 \
        -out "$tls/server.pem" -extfile "$tls/ext"
} >"$work/openssl.out" 2>&1 || fail "openssl could not make the certificates: $(cat "$work/openssl.out")"
tls_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(cd "$tls/www" && exec openssl s_server -quiet -accept "127.0.0.1:$tls_port" -cert "$tls/server.pem" -key "$tls/server.key" -WWW) >"$work/tls.out" 2>&1 &
tls_pid=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$tls_port") 2>/dev/null && break; sleep 0.05; done

# Loopback stays loopback whatever proxy the caller's environment names.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY

# Wine hands web pages to the host's xdg-open: the one found first opens nothing, so no
# install-flow test can start a real browser.
export PATH="$here/../support/bin:$PATH"

"$here/../../scripts/wine-run.sh" --timeout 840 \
    --path HUB_TEST_FILES="$work/files" HUB_TEST_FILES_URL="http://127.0.0.1:$(cat "$work/port")/files" \
    --path HUB_TEST_PACKAGING="$(cd "$packaging" && pwd)" \
    HUB_TEST_TLS_URL="https://127.0.0.1:$tls_port/hello" \
    --path HUB_TEST_TLS_ROOT="$tls/root.pem" --path HUB_TEST_TLS_OTHER_ROOT="$tls/other.pem" \
    "$tests" "$@"
