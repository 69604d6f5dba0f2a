#!/usr/bin/env bash
# Makes the demo's keys and certificates. They are made once and kept in the repository,
# so the local account service, the build and the tests agree on them everywhere; run it
# again only to replace them all (every pin and key id in the tests then changes with it).
#
#   demo-catalogue.pem       the private key the local service signs catalogues with
#   demo-catalogue.pub.pem   its public half, which the Hub trusts for loopback services only
#   demo-root.crt/.key       a code-signing root that exists only for the demo and the tests
#   demo-signer.crt/.key     the demo maker's code-signing certificate, issued by that root
#
# None of these protects anything real: the private halves are public by design.
set -euo pipefail
cd "$(dirname "$0")"

days=7300
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out demo-catalogue.pem
openssl pkey -in demo-catalogue.pem -pubout -out demo-catalogue.pub.pem

cat >"$work/root.ext" <<'EXT'
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
EXT
cat >"$work/signer.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EXT

openssl req -new -newkey rsa:2048 -nodes -keyout demo-root.key -subj "/CN=Glaze Demo Root" -out "$work/root.csr"
openssl x509 -req -in "$work/root.csr" -signkey demo-root.key -days $days -sha256 -extfile "$work/root.ext" -out demo-root.crt

openssl req -new -newkey rsa:2048 -nodes -keyout demo-signer.key -subj "/CN=Glaze Demo Maker" -out "$work/signer.csr"
openssl x509 -req -in "$work/signer.csr" -CA demo-root.crt -CAkey demo-root.key -set_serial 0x5d1a -days $days -sha256 \
    -extfile "$work/signer.ext" -out demo-signer.crt

printf 'catalogue key id: %s\n' "$(openssl pkey -pubin -in demo-catalogue.pub.pem -outform DER | sha256sum | cut -c1-16)"
printf 'signer pin:       %s\n' "$(openssl x509 -in demo-signer.crt -pubkey -noout | openssl pkey -pubin -outform DER | sha256sum | cut -d' ' -f1)"
