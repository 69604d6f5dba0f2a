#!/usr/bin/env bash
# The cross-built platform tests under Wine, in one fresh prefix: registry, elevated
# installer runs, our NSIS installers, the data folders and the network transport. The
# local account service serves the downloads of the install-flow test over loopback, and
# openssl's test server the HTTPS of the certificate test, with a root made here. The
# prefix trusts the demo code-signing root, as a maker's customers trust the maker's: the
# stand-in installers are signed by the demo maker, and the installer gate's test gets
# copies of one signed in every way the gate must tell apart.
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

# The stand-in installer, unsigned, then signed by a maker under a root nobody trusts (with
# and without that root in the signature) and by another key under the trusted demo root.
# The build signed exit_with.exe as the demo maker.
keys=$here/../../tools/account-service/keys
signed=$work/signed
mkdir -p "$signed"
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$signed/leaf.ext"
leaf() { # leaf NAME CA_CERT CA_KEY
    openssl req -new -newkey rsa:2048 -nodes -keyout "$signed/$1.key" -subj "/CN=Glaze Demo Maker" -out "$signed/$1.csr" &&
    openssl x509 -req -in "$signed/$1.csr" -CA "$2" -CAkey "$3" -set_serial "0x$(openssl rand -hex 8)" -days 2 -sha256 \
        -extfile "$signed/leaf.ext" -out "$signed/$1.crt"
}
sign() { osslsigncode sign -certs "$signed/$1.crt" -key "$signed/$1.key" -h sha256 "${@:3}" -in "$signed/unsigned.exe" -out "$signed/$2"; }
pin() { openssl x509 -in "$1" -pubkey -noout | openssl pkey -pubin -outform DER | sha256sum | cut -d' ' -f1; }
{
    osslsigncode remove-signature -in "$(dirname "$tests")/exit_with.exe" -out "$signed/unsigned.exe" &&
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$signed/stranger-root.key" -out "$signed/stranger-root.crt" -days 2 \
        -subj "/CN=Glaze Demo Root" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign &&
    leaf stranger "$signed/stranger-root.crt" "$signed/stranger-root.key" &&
    leaf other-key "$keys/demo-root.crt" "$keys/demo-root.key" &&
    sign stranger stranger-root.exe && sign stranger stranger-root-included.exe -ac "$signed/stranger-root.crt" &&
    sign other-key other-key.exe &&
    pin "$keys/demo-signer.crt" >"$signed/maker.pin" && pin "$signed/other-key.crt" >"$signed/other-key.pin" &&
    pin "$signed/stranger.crt" >"$signed/stranger.pin"
} >"$work/signing.out" 2>&1 || fail "could not make the signed installers: $(cat "$work/signing.out")"

# Temp folders whose VocalGlazeHub is not the user's: one of another Unix user (Wine
# shows its owner as someone else) and a symbolic link (Wine shows a reparse point).
mkdir -p "$work/foreign-temp/VocalGlazeHub" "$work/link-temp" "$work/elsewhere"
ln -s "$work/elsewhere" "$work/link-temp/VocalGlazeHub"
temp_folders=(--path HUB_TEST_LINK_TEMP="$work/link-temp")
chown nobody "$work/foreign-temp/VocalGlazeHub" 2>/dev/null && temp_folders+=(--path HUB_TEST_FOREIGN_TEMP="$work/foreign-temp")

# Loopback stays loopback whatever proxy the caller's environment names.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY

# Wine hands web pages to the host's xdg-open: the one found first opens nothing, so no
# install-flow test can start a real browser.
export PATH="$here/../support/bin:$PATH"

"$here/../../scripts/wine-run.sh" --timeout 840 \
    --path HUB_TEST_FILES="$work/files" HUB_TEST_FILES_URL="http://127.0.0.1:$(cat "$work/port")/files" \
    --path HUB_TEST_PACKAGING="$(cd "$packaging" && pwd)" "${temp_folders[@]}" \
    HUB_TEST_TLS_URL="https://127.0.0.1:$tls_port/hello" \
    --path HUB_TEST_TLS_ROOT="$tls/root.pem" --path HUB_TEST_TLS_OTHER_ROOT="$tls/other.pem" \
    --trust-root "$keys/demo-root.crt" --path HUB_TEST_SIGNED="$signed" \
    --path HUB_TEST_CATALOGUE_KEY="$(cd "$keys" && pwd)/demo-catalogue.pem" \
    "$tests" "$@"
