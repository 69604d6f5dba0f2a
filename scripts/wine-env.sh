# shellcheck shell=bash
# The Wine settings every Windows run of ours shares: sourced by scripts/wine-run.sh and by
# the Windows tests that drive a prefix themselves (several programs in one prefix at once).
#
#   source scripts/wine-env.sh
#   wine_use_prefix DIR     settings for the prefix in DIR (made when missing)
#   wine_boot [SECONDS]     create the prefix unless it already exists
#   wine_stop               end every Wine process of the prefix
#   wine_trust_root CERT    the prefix trusts the root certificate in the PEM file CERT
#   wine_path /unix/path    the path as a Windows program must be given it (Z: drive)

wine_use_prefix()
{
    mkdir -p "$1"
    # Wine refuses a relative prefix.
    WINEPREFIX="$(cd "$1" && pwd)"
    export WINEPREFIX
    export WINEARCH=win64
    export WINEDEBUG=-all
    # A fresh prefix otherwise offers to download Mono and Gecko, and that dialog waits
    # for a click that never comes; the menu builder would write the host's menus.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
    # Wine links the Windows user's Documents, Desktop and the like to $HOME: a home of
    # the prefix's own keeps what a program writes there out of the real one.
    export HOME="$WINEPREFIX/home"
    mkdir -p "$HOME"
}

# The first boot is done on its own so that its chatter (a 64-bit prefix without 32-bit
# wine reports the missing syswow64 tools) stays out of the program's output.
wine_boot()
{
    [[ -f "$WINEPREFIX/system.reg" ]] && return 0
    if ! timeout --kill-after=10 "${1:-120}" wine wineboot --init > "$WINEPREFIX/wineboot.log" 2>&1; then
        cat "$WINEPREFIX/wineboot.log" >&2
        echo "wine: could not create a Wine prefix in $WINEPREFIX" >&2
        return 1
    fi
    # With no window manager on the display, Wine waits 2 s for one to confirm every
    # window it hides, so each program's exit takes that long. Windows it does not hand
    # to a window manager skip the wait; Wine then draws their title bars itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null 2>&1 || true
}

# The services wine starts in the prefix outlive the program; without this they would
# hold the prefix (and the display) until wineserver's own idle timeout.
wine_stop()
{
    wineserver -k > /dev/null 2>&1 || true
    timeout 15 wineserver -w > /dev/null 2>&1 || true
}

# Written where Windows keeps the machine's trusted roots, as reg.exe would import a
# certificate there: a serialized certificate (property 32, the encoded certificate) under
# a key named by its SHA-1. Wine's certutil does nothing, and Wine trusts the host's
# /etc/ssl/certs as well: a test root must never go there.
wine_trust_root()
{
    local reg="$WINEPREFIX/trusted-root-$$.reg"
    /usr/bin/python3 - "$1" <<'PY' >"$reg" || { echo "wine: $1 is not a PEM certificate" >&2; return 1; }
import hashlib, ssl, struct, sys
der = ssl.PEM_cert_to_DER_cert(open(sys.argv[1]).read())
blob = struct.pack("<III", 32, 1, len(der)) + der
print("Windows Registry Editor Version 5.00\r\n\r")
print("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\ROOT\\Certificates\\%s]\r" % hashlib.sha1(der).hexdigest().upper())
print("\"Blob\"=hex:%s\r" % ",".join("%02x" % b for b in blob))
PY
    wine reg import "$(wine_path "$reg")" >/dev/null 2>&1 || { echo "wine: could not import $1 as a trusted root" >&2; return 1; }
    rm -f "$reg"
}

# A Windows program reads "/tmp/x" as a folder of the current drive, not of the Unix root.
wine_path()
{
    printf 'Z:%s' "${1//\//\\}"
}
