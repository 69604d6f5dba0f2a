# shellcheck shell=bash
# The Wine settings every Windows run of ours shares: sourced by scripts/wine-run.sh and by
# the Windows tests that drive a prefix themselves (several programs in one prefix at once).
#
#   source scripts/wine-env.sh
#   wine_use_prefix DIR     settings for the prefix in DIR (made when missing)
#   wine_boot [SECONDS]     create the prefix unless it already exists
#   wine_stop               end every Wine process of the prefix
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

# A Windows program reads "/tmp/x" as a folder of the current drive, not of the Unix root.
wine_path()
{
    printf 'Z:%s' "${1//\//\\}"
}
