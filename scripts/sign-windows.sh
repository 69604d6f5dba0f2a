#!/usr/bin/env bash
# Signs Windows programs in place with Authenticode (SHA-256), so the Hub's installer gate
# lets them run: by default with the demo maker's certificate, issued by the demo root that
# the tests and the demo trust (tools/account-service/keys). A maker signs its release with
# its own certificate and key instead, named by HUB_SIGNING_CERT and HUB_SIGNING_KEY (PEM).
#   sign-windows.sh FILE.exe...
set -euo pipefail
keys="$(cd "$(dirname "$0")/.." && pwd)/tools/account-service/keys"
cert=${HUB_SIGNING_CERT:-$keys/demo-signer.crt}
key=${HUB_SIGNING_KEY:-$keys/demo-signer.key}
command -v osslsigncode >/dev/null || { echo "sign-windows: osslsigncode is not installed (Debian: osslsigncode)" >&2; exit 2; }

for file in "$@"; do
    # Signed into a copy and moved over the original, so no half-signed file is ever left
    # under the program's name.
    osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Glaze" -in "$file" -out "$file.signing" >"$file.signing.log" 2>&1 || {
        cat "$file.signing.log" >&2
        rm -f "$file.signing" "$file.signing.log"
        echo "sign-windows: could not sign $file" >&2
        exit 1
    }
    rm -f "$file.signing.log"
    mv -f "$file.signing" "$file"
done
